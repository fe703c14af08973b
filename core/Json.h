// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_JSON_H
#define CORVINEL_CORE_JSON_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvinel {

class JsonDocument;

// One value inside a JsonDocument. Values live as long as their document.
class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, False, True, Integer, Unsigned, Real, String, Array, Object };

    Kind kind() const { return m_kind; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }

    std::string_view string() const;       // Kind::String: the decoded bytes
    std::int64_t integer() const;          // Kind::Integer
    std::uint64_t unsignedInteger() const; // Kind::Unsigned: above INT64_MAX
    double real() const;                   // Kind::Real

    std::size_t size() const; // elements of an array, members of an object
    const JsonValue& element(std::size_t index) const;
    std::string_view memberName(std::size_t index) const; // in text order
    const JsonValue& memberValue(std::size_t index) const;
    const JsonValue* find(std::string_view name) const; // byte-exact, nullptr if absent

private:
    friend class JsonDocument;
    friend class JsonReader;
    // A value is its own node: documents hold flat arrays of them, so a
    // handle costs nothing and nothing is allocated per value.
    union Payload {
        const char* text;       // String: bytes in the document's buffer
        const JsonValue* items; // Array: elements; Object: name, value, name, value...
        std::int64_t integer;
        std::uint64_t unsignedInteger;
        double real;
    };
    Payload m_u{};
    std::uint32_t m_size = 0; // string bytes, array elements or object members
    Kind m_kind = Kind::Null;
};

// A parsed JSON text. Owns every value in it.
class JsonDocument {
public:
    ~JsonDocument();
    const JsonValue& root() const;
    // How many values it holds, the root and member names included.
    std::size_t valueCount() const;

private:
    friend class JsonReader;
    struct Impl;
    JsonDocument();
    std::unique_ptr<Impl> m_impl;
};

// Reads a response body as one JSON value; the top level must be an object.
// Text after the first value is ignored. Throws Failure with the reader's
// messages (malformed text, duplicate member, no value, not an object).
// Lines and positions in messages count from 1; a line ends at LF, CR LF or a
// lone CR, and the position is the byte column, within its line, of the first
// byte of the token (or character) where reading stopped, the end of the text
// for "Unexpected EOF encountered.". Token texts are the bytes as written,
// quotes of a string included. A missing comma or closing bracket gives the
// square-bracket message in objects too. A body without any value fails with
// "No JSON value found", a top level other than an object with "JSON document
// is not an object". A string left open at the end of the text "exceeds" its
// line; a bad escape is an invalid character; raw control characters other
// than CR and LF are kept. A "\u" surrogate without its partner becomes
// U+FFFD. A number too large for a double is not a number; one too small is 0.
// Bodies of 4 GiB and more fail with "JSON text too large".
std::unique_ptr<JsonDocument> ReadJsonDocument(std::string_view body);

// The member of an object by byte-exact name; "Unknown object member" failure.
const JsonValue& Member(const JsonValue& object, std::string_view name);
// The value itself when it is an object (array); "Invalid type cast" otherwise.
const JsonValue& AsObject(const JsonValue& value);
const JsonValue& AsArray(const JsonValue& value);

// A member's value as text: strings as decoded, numbers in their text form,
// true/false as "True"/"False"; null, arrays and objects fail.
std::string MemberText(const JsonValue& object, std::string_view name);
// The text form of a number or boolean value, as MemberText gives it.
std::string ScalarText(const JsonValue& value);

// The indented text in which the window shows a document (CR LF line ends).
// Text that would pass the limit fails with "The document is too large to
// show: its text would be larger than 64 MiB." (the limit) before it is made.
inline constexpr std::size_t DisplayTextLimit = std::size_t{64} << 20;
std::string DocumentDisplayText(const JsonDocument& document, std::size_t limit = DisplayTextLimit);

} // namespace corvinel

#endif
