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

    Kind kind() const;
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }

    std::string_view string() const;        // Kind::String: the decoded bytes
    std::int64_t integer() const;           // Kind::Integer
    std::uint64_t unsignedInteger() const;  // Kind::Unsigned: above INT64_MAX
    double real() const;                    // Kind::Real

    std::size_t size() const;               // elements of an array, members of an object
    const JsonValue& element(std::size_t index) const;
    std::string_view memberName(std::size_t index) const;   // in text order
    const JsonValue& memberValue(std::size_t index) const;
    const JsonValue* find(std::string_view name) const;     // byte-exact, nullptr if absent

private:
    friend class JsonDocument;
    friend class JsonReader;
    const JsonDocument* m_doc = nullptr;
    std::uint32_t m_node = 0;
};

// A parsed JSON text. Owns every value in it.
class JsonDocument {
public:
    ~JsonDocument();
    const JsonValue& root() const;

    struct Impl;
    const Impl& impl() const { return *m_impl; }

private:
    friend class JsonReader;
    JsonDocument();
    std::unique_ptr<Impl> m_impl;
};

// Reads a response body as one JSON value; the top level must be an object.
// Text after the first value is ignored. Throws Failure with the reader's
// messages (malformed text, duplicate member, no value, not an object).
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
std::string DocumentDisplayText(const JsonDocument& document);

} // namespace corvinel

#endif
