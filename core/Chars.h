// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_CHARS_H
#define CORVINEL_CORE_CHARS_H

// Byte-level text helpers. ASCII rules only, whatever the C locale says: the
// window's toolkit switches it to the user's, where <cctype> may treat bytes
// above 0x7F, or 'I' in a Turkish locale, differently.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvinel {

inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Non-empty and nothing but the digits 0 to 9.
inline bool AllAsciiDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!IsAsciiDigit(c))
            return false;
    }
    return true;
}

inline bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// 0 to 15, or -1 for a byte that is no hex digit.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLower(std::string text)
{
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

inline std::string AsciiUpper(std::string text)
{
    for (char& c : text)
        c = AsciiUpper(c);
    return text;
}

// Writes the UTF-8 form of a code point (at most U+10FFFF) at `out`; returns
// the position behind it.
inline char* PutUtf8(char* out, char32_t code)
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

inline void AppendUtf8(std::string& out, char32_t code)
{
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, code));
}

// A size limit as messages name it: "16 MiB", "64 KiB", "100 bytes".
inline std::string SizeText(std::size_t bytes)
{
    constexpr std::size_t kib = 1024, mib = kib * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace corvinel

#endif
