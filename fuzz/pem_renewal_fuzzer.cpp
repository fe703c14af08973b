// PEM extraction and the renewal's block replacement on any profile and any
// answer: the body is what lies between the first begin and the last end
// boundary, every byte outside the replaced spans is kept, and a second
// renewal with the same credentials changes nothing.
#include "core/Pem.h"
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

// Bodies that substitution leaves as they are.
bool Plain(std::string_view body)
{
    return body.find_first_of("$\\") == std::string_view::npos;
}

bool HoldsTag(std::string_view body)
{
    for (const char* tag : {"<cert>", "</cert>", "<key>", "</key>"}) {
        if (body.find(tag) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The first opening tag to the last closing tag after it, replaced whole.
std::string Splice(const std::string& text, const std::string& open, const std::string& close,
                   const std::string& block)
{
    const std::size_t b = text.find(open);
    const std::size_t e = text.rfind(close);
    if (b == npos || e == npos || e < b + open.size()) {
        return text;
    }
    return text.substr(0, b) + block + text.substr(e + close.size());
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
    const std::string renewed = RenewProfileText(profile, cert, key, keyLabel);

    // Before the first tag either step looks for, nothing changes.
    const std::size_t untouched = std::min(profile.find("<cert>"), profile.find("<key>"));
    PROPERTY(renewed.compare(0, untouched, profile, 0, untouched) == 0);

    // Bodies without "$" and backslash, as certificates and keys are: the
    // blocks go in exactly as built and the rest stays byte for byte; with no
    // tag in them either, renewing again changes nothing.
    if (Plain(cert) && Plain(key)) {
        const std::string certBlock = "<cert>\r\n" + RebuildPemBlock(CertificateLabel, cert) + "\r\n</cert>";
        const std::string keyBlock = "<key>\r\n" + RebuildPemBlock(keyLabel, key) + "\r\n</key>";
        PROPERTY(renewed == Splice(Splice(profile, "<cert>", "</cert>", certBlock), "<key>", "</key>", keyBlock));
        if (!HoldsTag(cert) && !HoldsTag(key)) {
            PROPERTY(RenewProfileText(renewed, cert, key, keyLabel) == renewed);
        }
    }
    return 0;
}
