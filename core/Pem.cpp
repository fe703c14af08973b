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
