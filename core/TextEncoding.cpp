// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextEncoding.h"

#include "core/Chars.h"

namespace corvinel {

namespace {

// Lengths are given explicitly so each view covers exactly the bytes of its mark; DecodeTextFile
// strips by these sizes.
constexpr std::string_view Utf8Mark("\xEF\xBB\xBF", 3);
constexpr std::string_view Utf16LEMark("\xFF\xFE", 2);
constexpr std::string_view Utf16BEMark("\xFE\xFF", 2);
constexpr char32_t Replacement = 0xFFFD;

// Writes one UTF-16 unit as two bytes in the chosen order: 0x20AC becomes 20 AC big-endian and AC
// 20 little-endian.
void AppendUnit(std::string& out, char16_t unit, bool bigEndian)
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// The next code point of UTF-8 text at `at`, which moves past it. An invalid
// sequence gives U+FFFD and moves past its longest valid beginning (at least
// one byte), as the Unicode standard recommends.
char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    // Reads without a bounds check, so the caller must keep `at` below text.size(), as
    // EncodeTextFile's loop does. At least one byte is always consumed, which is what makes that
    // loop end.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t c = 0;
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes; none of them
    // is accepted as a lead, so each gives U+FFFD on its own.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return Replacement;
    }
    for (int i = 1; i < length; ++i) {
        if (at >= text.size()) {
            return Replacement;
        }
        const auto next = static_cast<unsigned char>(text[at]);
        // The offending byte is not consumed, because it may begin the next character: E2 82 41
        // gives U+FFFD for the first two bytes, then "A" on the next call.
        if (next < low || next > high) {
            return Replacement;
        }
        c = (c << 6) | (next & 0x3F);
        ++at;
        // Only the second byte has a range narrowed by the lead; later ones may be anything from
        // 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return c;
}

// Appends the UTF-8 form of the bytes to out.text and clears out.exact whenever something had to
// be replaced. The mark must already be cut off, or it would be decoded as a character.
void DecodeUtf16(std::string_view bytes, bool bigEndian, DecodedText& out)
{
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    out.text.reserve(bytes.size() / 2);
    std::size_t i = 0;
    // Stops while a whole unit is no longer left, so i ends on the odd last byte if there is one.
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unitAt(i);
        // A pair needs four bytes from i. A high surrogate too near the end falls through to the
        // replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                AppendUtf8(out.text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                // Skips the low half; the loop's own step skips the high one.
                i += 2;
                continue;
            }
        }
        // Only this unit is replaced. After a high surrogate without its partner, the following
        // unit is still read on its own in the next pass.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out.text, Replacement);
            out.exact = false;
        } else {
            AppendUtf8(out.text, unit);
        }
    }
    if (i < bytes.size()) {
        AppendUtf8(out.text, Replacement); // an odd last byte
        out.exact = false;
    }
}

} // namespace

DecodedText DecodeTextFile(std::string_view bytes)
{
    using Kind = TextFileEncoding::Kind;
    DecodedText decoded;
    if (bytes.starts_with(Utf16LEMark)) {
        decoded.encoding = {Kind::Utf16LE, true};
        DecodeUtf16(bytes.substr(Utf16LEMark.size()), false, decoded);
    } else if (bytes.starts_with(Utf16BEMark)) {
        decoded.encoding = {Kind::Utf16BE, true};
        DecodeUtf16(bytes.substr(Utf16BEMark.size()), true, decoded);
    } else if (bytes.starts_with(Utf8Mark)) {
        decoded.encoding = {Kind::Utf8, true};
        decoded.text = bytes.substr(Utf8Mark.size());
    } else {
        // The encoding keeps its default, UTF-8 without a mark, so the bytes are passed on
        // unchecked.
        decoded.text = bytes;
    }
    return decoded;
}

std::string EncodeTextFile(std::string_view utf8, TextFileEncoding encoding)
{
    using Kind = TextFileEncoding::Kind;
    std::string out;
    if (encoding.byteOrderMark) {
        out += encoding.kind == Kind::Utf8 ? Utf8Mark : encoding.kind == Kind::Utf16LE ? Utf16LEMark : Utf16BEMark;
    }
    if (encoding.kind == Kind::Utf8) {
        out += utf8;
        return out;
    }
    const bool bigEndian = encoding.kind == Kind::Utf16BE;
    // Enough for any input: one to three UTF-8 bytes give one two-byte unit, four give two units,
    // and each invalid sequence takes at least one byte for its single U+FFFD.
    out.reserve(out.size() + utf8.size() * 2);
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, at);
        // Above U+FFFF a surrogate pair is needed, high half first in either byte order: 0x1F600
        // leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
        if (c >= 0x10000) {
            AppendUnit(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), bigEndian);
            AppendUnit(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), bigEndian);
        } else {
            AppendUnit(out, static_cast<char16_t>(c), bigEndian);
        }
    }
    return out;
}

std::optional<std::string> UniformLineEnd(std::string_view text)
{
    std::optional<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string end;
        if (text[i] == '\r') {
            end = i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
            // Steps over the LF of a CR LF, which would otherwise count as a second kind of line
            // end.
            i += end.size() - 1;
        } else if (text[i] == '\n') {
            end = "\n";
        } else {
            continue;
        }
        // The first difference settles it: "a\r\nb\n" finds CR LF, then LF, and gives nothing.
        if (found && *found != end) {
            return std::nullopt;
        }
        found = end;
    }
    return found;
}

std::string WithLineEnds(std::string_view text, std::string_view lineEnd)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += lineEnd;
            // CR LF is one line end, so its LF is skipped; "\r\r\n" therefore gives two line ends,
            // not three.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string LinesEndingInCrLf(std::string_view text)
{
    std::string out = WithLineEnds(text, "\r\n");
    // Every line end is CR LF by now, so this one test is enough: "a\nb" becomes "a\r\nb\r\n",
    // while "a\n" becomes "a\r\n" with nothing added.
    if (!out.empty() && !out.ends_with("\r\n")) {
        out += "\r\n";
    }
    return out;
}

} // namespace corvinel
