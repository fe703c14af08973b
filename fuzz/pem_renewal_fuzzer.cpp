// SPDX-License-Identifier: GPL-3.0-or-later
// PEM extraction and the renewal's block replacement on any profile and any
// answer: the body is what lies between the first begin and the last end
// boundary; a renewal either refuses or puts the new blocks in exactly as
// built, keeps every byte outside the replaced blocks, and changes nothing
// when run again with the same credentials.
#include "core/Failure.h"
#include "core/Pem.h"
#include "core/ProfileBlock.h"
#include "core/Renewal.h"
#include "fuzz/Property.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

using namespace corvinel;

namespace {

constexpr std::size_t npos = std::string::npos;

void CheckExtraction(const std::string& text, std::string_view label)
{
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    const std::string body = ExtractPemBody(text, label);
    const std::size_t beginAt = text.find(begin);
    const std::size_t lastEnd = text.rfind(end);
    if (body.empty()) {
        PROPERTY(beginAt == npos || lastEnd == npos || lastEnd <= beginAt + begin.size());
    } else {
        const std::size_t bodyAt = beginAt + begin.size();
        PROPERTY(beginAt != npos);
        PROPERTY(text.compare(bodyAt, body.size(), body) == 0);
        PROPERTY(lastEnd == bodyAt + body.size());
    }
    PROPERTY(RebuildPemBlock(label, body) == begin + body + end);
}

// Base64 bodies, as the credentials step lets through: no tag can hide in them.
bool Base64Lines(std::string_view body)
{
    return body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n") ==
           std::string_view::npos;
}

// The block found as the renewal finds it, replaced whole.
std::string Splice(const std::string& text, std::string_view name, const std::string& block)
{
    const ProfileBlockSearch search = FindProfileBlock(text, name);
    if (!search.block) {
        return text;
    }
    return text.substr(0, search.block->begin) + block + text.substr(search.block->end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string answer = input.ConsumeRandomLengthString();
    const std::string profile = input.ConsumeRemainingBytesAsString();

    for (const std::string* text : {&answer, &profile}) {
        CheckExtraction(*text, CertificateLabel);
        for (const std::string_view label : PrivateKeyLabels) {
            CheckExtraction(*text, label);
        }
    }

    // The key keeps the label it was served with.
    const std::string_view keyLabel = PrivateKeyLabelOf(answer);
    const auto held = [&answer](std::string_view label) { return HasPemBegin(answer, label); };
    const std::string_view* firstHeld = std::find_if(std::begin(PrivateKeyLabels), std::end(PrivateKeyLabels), held);
    PROPERTY(keyLabel == (firstHeld == std::end(PrivateKeyLabels) ? RsaPrivateKeyLabel : *firstHeld));

    const std::string cert = ExtractPemBody(answer, CertificateLabel);
    const std::string key = ExtractPemBody(answer, keyLabel);
    const std::string certBlock = "<cert>\r\n" + RebuildPemBlock(CertificateLabel, cert) + "\r\n</cert>";
    const std::string keyBlock = "<key>\r\n" + RebuildPemBlock(keyLabel, key) + "\r\n</key>";
    std::string renewed;
    try {
        renewed = RenewProfileText(profile, cert, key, keyLabel);
    } catch (const Failure&) {
        // Refused: a block is opened twice, never closed or holds a tag.
        PROPERTY(!FindProfileBlock(profile, "cert").problem.empty() ||
                 !FindProfileBlock(profile, "key").problem.empty());
        return 0;
    }

    // Before the line of the first tag either step looks for, nothing
    // changes (the tag may stand in quotes or behind "--").
    const std::size_t firstTag = std::min(profile.find("<cert>"), profile.find("<key>"));
    const std::size_t lineEnd = firstTag == std::string::npos ? std::string::npos : profile.rfind('\n', firstTag);
    const std::size_t untouched = firstTag == std::string::npos  ? profile.size()
                                  : lineEnd == std::string::npos ? 0
                                                                 : lineEnd + 1;
    PROPERTY(renewed.compare(0, untouched, profile, 0, untouched) == 0);

    // The blocks go in exactly as built and the rest stays byte for byte;
    // with bodies the credentials step lets through (no tag can hide in
    // them), renewing again changes nothing.
    if (Base64Lines(cert) && Base64Lines(key)) {
        PROPERTY(renewed == Splice(Splice(profile, "cert", certBlock), "key", keyBlock));
        PROPERTY(RenewProfileText(renewed, cert, key, keyLabel) == renewed);
    }
    return 0;
}
