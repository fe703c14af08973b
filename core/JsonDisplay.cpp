// SPDX-License-Identifier: GPL-3.0-or-later
// The indented text in which the window shows a document.
#include "core/Json.h"
#include "core/Chars.h"
#include "core/Failure.h"
#include "core/JsonImpl.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvinel {

namespace {

// Bytes that display text writes as escapes.
struct DisplayEscapesTable {
    bool escape[256] = {};
    constexpr DisplayEscapesTable()
    {
        // Bytes from 128 up stay unmarked, so the bytes of multi-byte UTF-8 characters pass
        // through unchanged.
        for (int c = 0; c < 32; ++c) {
            escape[c] = true;
        }
        escape[static_cast<unsigned char>('"')] = true;
        escape[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr DisplayEscapesTable DisplayEscapes;

void AppendQuoted(std::string& out, std::string_view text)
{
    static const char Hex[] = "0123456789ABCDEF";
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !DisplayEscapes.escape[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        out.append(run, p);
        // The text ended with a plain run, so there is no byte left to read at p.
        if (p == end) {
            break;
        }
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
            out.append(u, 6);
        }
        }
    }
    out += '"';
}

[[noreturn]] void ThrowTooLargeToShow(std::size_t limit)
{
    throw Failure("The document is too large to show: its text would be larger than " + SizeText(limit) + ".");
}

} // namespace

// Walks the document with its own stack of open containers instead of recursion, so deep nesting
// takes heap memory and not call stack. For {"a":[1]} the lines are the opening brace, "a" : [
// after two spaces, 1 after four, ] after two and the closing brace. Text of exactly limit bytes
// is accepted; one byte more throws.
std::string DocumentDisplayText(const JsonDocument& document, std::size_t limit)
{
    struct Open {
        const JsonValue* container;
        // Index of the next child to write; once it equals the container's size, the closing
        // bracket is due.
        std::uint32_t next;
        std::uint32_t level;
    };
    std::string out;
    // A rough guess to save reallocations, capped so that a large document does not reserve more
    // than it may use.
    out.reserve(std::min<std::size_t>(document.valueCount() * 24 + 16, limit));
    std::vector<Open> open;

    // Indentation grows with depth, so a small document of nested arrays
    // would otherwise make text of the square of its size. Checked before
    // each line's indentation is written.
    auto indent = [&](std::size_t spaces) {
        // The first test keeps limit - spaces from wrapping below zero. With limit 100 and 4
        // spaces, 96 bytes of text still pass and 97 throw.
        if (spaces > limit || out.size() > limit - spaces) {
            ThrowTooLargeToShow(limit);
        }
        out.append(spaces, ' ');
    };
    // Escapes can make a string's text up to six times its size.
    auto quoted = [&](std::string_view text) {
        if (text.size() > limit || out.size() > limit - text.size()) {
            ThrowTooLargeToShow(limit);
        }
        AppendQuoted(out, text);
        if (out.size() > limit) {
            ThrowTooLargeToShow(limit);
        }
    };

    // Writes a scalar whole, or the opening of a container (then left open).
    auto begin = [&](const JsonValue& value, std::uint32_t level) {
        switch (value.kind()) {
        case JsonValue::Kind::Object:
            if (value.size() == 0) {
                out += "{}";
                return;
            }
            out += "{\r\n";
            open.push_back({&value, 0, level});
            return;
        case JsonValue::Kind::Array:
            out += "[\r\n";
            if (value.size() == 0) {
                // An empty array is closed here on a line of its own and is not pushed, while an
                // empty object stays on one line.
                indent(2 * std::size_t{level});
                out += ']';
                return;
            }
            open.push_back({&value, 0, level});
            return;
        case JsonValue::Kind::String:
            quoted(value.string());
            return;
        case JsonValue::Kind::True:
            out += "true";
            return;
        case JsonValue::Kind::False:
            out += "false";
            return;
        case JsonValue::Kind::Null:
            out += "null";
            return;
        default:
            // Numbers end up here. True, false and null have their own cases above because
            // AppendJsonScalarText capitalises the first two and throws on null.
            AppendJsonScalarText(out, value);
        }
    };

    begin(document.root(), 0);
    while (!open.empty()) {
        Open& top = open.back();
        // begin may push onto open and so move its elements. The container, level and index are
        // therefore taken out of top first, and top is not touched after begin.
        const JsonValue& container = *top.container;
        const std::uint32_t level = top.level;
        if (top.next == container.size()) {
            out += "\r\n";
            indent(2 * std::size_t{level});
            out += container.isObject() ? '}' : ']';
            open.pop_back();
            continue;
        }
        const std::uint32_t index = top.next++;
        if (index > 0) {
            out += ",\r\n";
        }
        indent(2 * std::size_t{level} + 2);
        if (container.isObject()) {
            quoted(container.memberName(index));
            out += " : ";
            begin(container.memberValue(index), level + 1);
        } else {
            begin(container.element(index), level + 1);
        }
    }
    // The checks above keep the text near the limit; this makes it exact.
    if (out.size() > limit) {
        ThrowTooLargeToShow(limit);
    }
    return out;
}

} // namespace corvinel
