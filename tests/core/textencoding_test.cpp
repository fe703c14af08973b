// SPDX-License-Identifier: GPL-3.0-or-later
// Profile file bytes to text and back: the four encodings, bytes that are not
// valid in theirs, and the line ends a rewrite keeps.
#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace corvinel {
namespace {

using Kind = TextFileEncoding::Kind;
using namespace std::string_literals;

// Decoding must remember enough, the kind and whether there was a mark, for encoding to restore
// the file exactly.
TEST(TextEncoding, EachEncodingDecodesAndEncodesBackByteForByte)
{
    // "Grüße €𝄞" and a line end: two-, three- and four-byte UTF-8 forms.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC\xF0\x9D\x84\x9E\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        TextFileEncoding encoding;
    };
    // The UTF-16 literals need the s suffix: they contain zero bytes, at which a conversion from a
    // plain literal would stop. The last character lies beyond 16 bits and becomes the pair D834
    // DD1E, stored as 34 D8 1E DD in little endian.
    const Case cases[] = {
        {"UTF-8", text, {Kind::Utf8, false}},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text, {Kind::Utf8, true}},
        {"UTF-16 LE", "\xFF\xFEG\0r\0\xFC\0\xDF\0e\0 \0\xAC\x20\x34\xD8\x1E\xDD\r\0\n\0"s, {Kind::Utf16LE, true}},
        {"UTF-16 BE", "\xFE\xFF\0G\0r\0\xFC\0\xDF\0e\0 \x20\xAC\xD8\x34\xDD\x1E\0\r\0\n"s, {Kind::Utf16BE, true}},
        {"only a mark", "\xFF\xFE", {Kind::Utf16LE, true}},
    };
    for (const Case& c : cases) {
        const DecodedText decoded = DecodeTextFile(c.bytes);
        EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
        EXPECT_TRUE(decoded.exact) << c.name;
        // Skips the case that is only a mark: its two bytes decode to no text, so it cannot match
        // the sample.
        if (c.bytes.size() > 3) {
            EXPECT_EQ(decoded.text, text) << c.name;
        }
        EXPECT_EQ(EncodeTextFile(decoded.text, decoded.encoding), c.bytes) << c.name;
    }
}

TEST(TextEncoding, InvalidBytesAreKeptInUtf8AndReplacedInUtf16)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool exact;
    };
    // Exact tells whether encoding again can restore the bytes. Invalid UTF-8 is kept as it is and
    // stays exact; in UTF-16 a lone surrogate or half a unit becomes U+FFFD, and the original is
    // lost.
    const Case cases[] = {
        {"UTF-8 passes through as it is", "a\xFF\xC3(\xED\xA0\x80", "a\xFF\xC3(\xED\xA0\x80", true},
        {"UTF-8 mark twice keeps the second", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx", true},
        {"UTF-16 odd last byte", "\xFF\xFEx\0y"s, "x\xEF\xBF\xBD", false},
        {"UTF-16 lone high surrogate", "\xFF\xFE\x34\xD8x\0"s, "\xEF\xBF\xBDx", false},
        {"UTF-16 lone low surrogate at the end", "\xFE\xFF\0x\xDD\x1E"s, "x\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        const DecodedText decoded = DecodeTextFile(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.name;
        EXPECT_EQ(decoded.exact, c.exact) << c.name;
    }
    // Text that is not valid UTF-8 gets U+FFFD per broken sequence in UTF-16.
    EXPECT_EQ(EncodeTextFile("a\xFF\xE2\x82(\xF0\x9D", {Kind::Utf16BE, false}), "\0a\xFF\xFD\xFF\xFD\0(\xFF\xFD"s);
}

TEST(TextEncoding, LineEnds)
{
    struct Case {
        std::string text;
        std::optional<std::string> uniform;
    };
    // Mixed line ends have no uniform one. LF followed by CR counts as two different ends, not as
    // a pair.
    const Case cases[] = {
        {"a\r\nb\r\n", "\r\n"},     {"a\nb", "\n"},          {"a\rb\r", "\r"},
        {"a\r\nb\n", std::nullopt}, {"a\n\r", std::nullopt}, {"no line end", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UniformLineEnd(c.text), c.uniform) << c.text;
    }
    // CR LF is replaced as one end, but the closing LF CR as two, hence the two line feeds.
    EXPECT_EQ(WithLineEnds("a\r\nb\nc\rd\n\r", "\n"), "a\nb\nc\nd\n\n");
    EXPECT_EQ(WithLineEnds("a\nb\r\n", "\r\n"), "a\r\nb\r\n");
    // Adds the missing last line end; the next case shows that an existing one is not doubled.
    EXPECT_EQ(LinesEndingInCrLf("a\nb"), "a\r\nb\r\n");
    EXPECT_EQ(LinesEndingInCrLf("a\n\n"), "a\r\n\r\n");
    EXPECT_EQ(LinesEndingInCrLf(""), "");
}

} // namespace
} // namespace corvinel
