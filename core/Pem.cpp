// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pem.h"

namespace corvinel {
namespace {

std::string Boundary(std::string_view word, std::string_view label)
{
    std::string text = "-----";
    text += word;
    text += ' ';
    text += label;
    text += "-----";
    return text;
}

} // namespace

std::string ExtractPemBody(std::string_view text, std::string_view label)
{
    // The first begin boundary and the last end boundary after it, as a
    // greedy "(?s)(.*)" between the two would match.
    const std::string begin = Boundary("BEGIN", label);
    const std::string end = Boundary("END", label);
    const std::size_t beginAt = text.find(begin);
    if (beginAt == std::string_view::npos) {
        return {};
    }
    const std::size_t bodyAt = beginAt + begin.size();
    const std::size_t endAt = text.rfind(end);
    if (endAt == std::string_view::npos || endAt < bodyAt) {
        return {};
    }
    return std::string(text.substr(bodyAt, endAt - bodyAt));
}

std::string RebuildPemBlock(std::string_view label, std::string_view body)
{
    std::string block = Boundary("BEGIN", label);
    block += body;
    block += Boundary("END", label);
    return block;
}

bool IsBase64Lines(std::string_view body)
{
    return body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n") ==
           std::string_view::npos;
}

std::optional<std::vector<std::string_view>> CertificateBlocksOnly(std::string_view text)
{
    const std::string begin = Boundary("BEGIN", CertificateLabel);
    const std::string end = Boundary("END", CertificateLabel);
    constexpr std::string_view Blank = " \t\r\n";
    std::vector<std::string_view> blocks;
    for (std::size_t at = text.find_first_not_of(Blank); at != std::string_view::npos;
         at = text.find_first_not_of(Blank, at)) {
        if (!text.substr(at).starts_with(begin)) {
            return std::nullopt;
        }
        const std::size_t bodyAt = at + begin.size();
        const std::size_t endAt = text.find(end, bodyAt);
        if (endAt == std::string_view::npos || !IsBase64Lines(text.substr(bodyAt, endAt - bodyAt))) {
            return std::nullopt;
        }
        std::size_t after = endAt + end.size();
        if (text.substr(after).starts_with("\r\n")) {
            after += 2;
        } else if (after < text.size() && (text[after] == '\n' || text[after] == '\r')) {
            ++after;
        }
        blocks.push_back(text.substr(at, after - at));
        at = after;
    }
    return blocks;
}

bool HasPemBegin(std::string_view text, std::string_view label)
{
    return text.find(Boundary("BEGIN", label)) != std::string_view::npos;
}

std::string_view PrivateKeyLabelOf(std::string_view text)
{
    for (const std::string_view label : PrivateKeyLabels) {
        if (HasPemBegin(text, label)) {
            return label;
        }
    }
    return RsaPrivateKeyLabel;
}

} // namespace corvinel
