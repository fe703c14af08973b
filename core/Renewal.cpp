#include "core/Renewal.h"

#include "core/Chars.h"
#include "core/Pem.h"
#include "core/ProfileInput.h"

#include <optional>
#include <string_view>

namespace corvinel {
namespace {

struct TagMatch {
    std::size_t begin;      // of the opening tag
    std::size_t end;        // behind the closing tag
    std::size_t innerBegin;
    std::size_t innerEnd;
};

// The first opening tag and the last closing tag after it, as a greedy
// "<tag>(?s)(.*)</tag>" would match.
std::optional<TagMatch> FindTagSpan(std::string_view text, std::string_view open, std::string_view close)
{
    const std::size_t begin = text.find(open);
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t innerBegin = begin + open.size();
    const std::size_t innerEnd = text.rfind(close);
    if (innerEnd == std::string_view::npos || innerEnd < innerBegin) {
        return std::nullopt;
    }
    return TagMatch{begin, innerEnd + close.size(), innerBegin, innerEnd};
}

enum class CaseChange { None, LowerFirst, UpperFirst, LowerAll, UpperAll };

// Writes pieces of the substituted text; a pending \l \u \L \U applies to
// the next piece only.
class SubstitutionWriter {
public:
    void piece(std::string_view text)
    {
        const std::size_t start = m_out.size();
        m_out += text;
        if (m_pending == CaseChange::None || text.empty()) {
            m_pending = CaseChange::None;
            return;
        }
        const bool upper = m_pending == CaseChange::UpperFirst || m_pending == CaseChange::UpperAll;
        const bool all = m_pending == CaseChange::LowerAll || m_pending == CaseChange::UpperAll;
        const std::size_t stop = all ? m_out.size() : start + 1;
        for (std::size_t i = start; i < stop; ++i) {
            m_out[i] = upper ? AsciiUpper(m_out[i]) : AsciiLower(m_out[i]);
        }
        m_pending = CaseChange::None;
    }
    void pending(CaseChange change) { m_pending = change; }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
    CaseChange m_pending = CaseChange::None;
};

// "\x" followed by two hex digits or "{hex}": the code and the length read
// after the "x"; nullopt when neither form stands there.
std::optional<std::pair<unsigned long, std::size_t>> HexEscape(std::string_view rest)
{
    if (rest.size() >= 2 && HexDigitValue(rest[0]) >= 0 && HexDigitValue(rest[1]) >= 0) {
        return std::make_pair(static_cast<unsigned long>(HexDigitValue(rest[0]) * 16 + HexDigitValue(rest[1])),
                              std::size_t{2});
    }
    if (!rest.empty() && rest[0] == '{') {
        const std::size_t close = rest.find('}');
        if (close == std::string_view::npos || close == 1 || close > 7) {
            return std::nullopt;
        }
        unsigned long code = 0;
        for (std::size_t i = 1; i < close; ++i) {
            const int v = HexDigitValue(rest[i]);
            if (v < 0) {
                return std::nullopt;
            }
            code = code * 16 + static_cast<unsigned long>(v);
        }
        if (code > 0x10FFFF) {
            return std::nullopt;
        }
        return std::make_pair(code, close + 1);
    }
    return std::nullopt;
}

// The replacement text with "$" group references and backslash escapes
// worked out, as a regular-expression replace-all does with substitution on.
std::string Substitute(std::string_view replacement, std::string_view whole, std::string_view group1)
{
    SubstitutionWriter out;
    std::size_t i = 0;
    const std::size_t n = replacement.size();
    while (i < n) {
        const char c = replacement[i];
        if (c == '$') {
            ++i;
            const bool braced = i < n && replacement[i] == '{';
            std::size_t j = braced ? i + 1 : i;
            std::string_view reference;
            if (j < n && replacement[j] == '&') {
                reference = replacement.substr(j, 1);
                ++j;
            } else {
                const std::size_t digits = j;
                while (j < n && IsAsciiDigit(replacement[j])) {
                    ++j;
                }
                reference = replacement.substr(digits, j - digits);
            }
            if (reference.empty() || (braced && (j >= n || replacement[j] != '}'))) {
                out.piece("$");
                continue;
            }
            if (braced) {
                ++j;
            }
            i = j;
            if (reference == "&" || reference.find_first_not_of('0') == std::string_view::npos) {
                out.piece(whole);
            } else if (reference.find_first_not_of('0') == reference.size() - 1 && reference.back() == '1') {
                out.piece(group1);
            } else {
                out.piece("$");
            }
        } else if (c == '\\') {
            if (i + 1 >= n) {
                out.piece("\\");
                ++i;
                continue;
            }
            const char e = replacement[i + 1];
            i += 2;
            switch (e) {
            case 'n': out.piece("\r\n"); break;
            case 't': out.piece("\t"); break;
            case 'r': out.piece("\r"); break;
            case 'f': out.piece("\f"); break;
            case 'a': out.piece("\a"); break;
            case 'e': out.piece("\x1b"); break;
            case 'l': out.pending(CaseChange::LowerFirst); break;
            case 'u': out.pending(CaseChange::UpperFirst); break;
            case 'L': out.pending(CaseChange::LowerAll); break;
            case 'U': out.pending(CaseChange::UpperAll); break;
            case 'x':
                if (const auto hex = HexEscape(replacement.substr(i))) {
                    std::string code;
                    AppendUtf8(code, static_cast<char32_t>(hex->first));
                    out.piece(code);
                    i += hex->second;
                } else {
                    out.piece("x");
                }
                break;
            default: out.piece(std::string_view(&replacement[i - 1], 1)); break;
            }
        } else {
            out.piece(replacement.substr(i, 1));
            ++i;
        }
    }
    return out.take();
}

std::string ReplaceTagSpan(const std::string& text, std::string_view open, std::string_view close,
                           const std::string& block)
{
    const std::optional<TagMatch> match = FindTagSpan(text, open, close);
    if (!match) {
        return text;
    }
    const std::string_view view(text);
    std::string out = text.substr(0, match->begin);
    out += Substitute(block, view.substr(match->begin, match->end - match->begin),
                      view.substr(match->innerBegin, match->innerEnd - match->innerBegin));
    out.append(text, match->end, std::string::npos);
    return out;
}

} // namespace

ClientCredentials FetchRenewalCredentials(const Settings& settings, const std::string& profileText,
                                          const FetchFunction& fetch, const PemReader& reader)
{
    // The API host's certificate comes from the service's own CA, which the
    // profile carries in its <ca> block.
    std::string serviceCa;
    if (const std::optional<TagMatch> ca = FindTagSpan(profileText, "<ca>", "</ca>")) {
        serviceCa = profileText.substr(ca->innerBegin, ca->innerEnd - ca->innerBegin);
    }
    const std::string response = fetch(settings.renewalCertUrl, serviceCa);
    RequireNoClosingTag("client certificate", response, {"</cert>", "</key>"});
    return ReadClientCredentials(response, reader);
}

std::string RenewProfileText(const std::string& profileText, const std::string& certificateBody,
                             const std::string& keyBody, std::string_view keyLabel)
{
    const std::string certBlock = "<cert>\r\n" + RebuildPemBlock(CertificateLabel, certificateBody) + "\r\n</cert>";
    const std::string withCert = ReplaceTagSpan(profileText, "<cert>", "</cert>", certBlock);
    const std::string keyBlock = "<key>\r\n" + RebuildPemBlock(keyLabel, keyBody) + "\r\n</key>";
    return ReplaceTagSpan(withCert, "<key>", "</key>", keyBlock);
}

std::string ProfileCertificateBlock(const std::string& profileText)
{
    // Only inside <cert>: the <ca> block holds certificates too.
    const std::optional<TagMatch> span = FindTagSpan(profileText, "<cert>", "</cert>");
    if (!span) {
        return {};
    }
    const std::string body = ExtractPemBody(
        std::string_view(profileText).substr(span->innerBegin, span->innerEnd - span->innerBegin), CertificateLabel);
    return body.empty() ? std::string() : RebuildPemBlock(CertificateLabel, body);
}

} // namespace corvinel
