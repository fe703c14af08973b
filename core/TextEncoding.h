// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_TEXTENCODING_H
#define CORVINEL_CORE_TEXTENCODING_H

#include <optional>
#include <string>
#include <string_view>

namespace corvinel {

// How a profile file's bytes hold its text: UTF-8 (the default) or UTF-16,
// each with or without a byte-order mark. UTF-16 is only told by its mark.
struct TextFileEncoding {
    enum class Kind { Utf8, Utf16LE, Utf16BE } kind = Kind::Utf8;
    bool byteOrderMark = false;

    bool operator==(const TextFileEncoding&) const = default;
};

struct DecodedText {
    TextFileEncoding encoding;
    // UTF-8. The bytes of a UTF-8 file (after its mark) come through as they
    // are, valid or not.
    std::string text;
    // False when the UTF-16 bytes were not valid (a lone surrogate, an odd
    // last byte): those became U+FFFD, so encoding the text again would not
    // give the same bytes.
    bool exact = true;
};

// The marks are tested in this order: FF FE, FE FF, EF BB BF. A mark is not
// part of the text.
DecodedText DecodeTextFile(std::string_view bytes);

// The mark when asked for, then the text in the encoding. UTF-8 text is
// written as it is; for UTF-16, bytes that are not valid UTF-8 become U+FFFD.
std::string EncodeTextFile(std::string_view utf8, TextFileEncoding encoding);

// The one kind of line end ("\r\n", "\n" or "\r") a text uses throughout, or
// nothing when it has none or mixes them.
std::optional<std::string> UniformLineEnd(std::string_view text);

// Every line end (CR LF, lone LF, lone CR) written as lineEnd.
std::string WithLineEnds(std::string_view text, std::string_view lineEnd);

// The bytes a text is saved as, line by line: every line end as CR LF, and
// one after the last line too. An empty text stays empty.
std::string LinesEndingInCrLf(std::string_view text);

} // namespace corvinel

#endif
