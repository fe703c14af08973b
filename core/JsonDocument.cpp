// SPDX-License-Identifier: GPL-3.0-or-later
// The values of a document and reading them as text.
#include "core/Failure.h"
#include "core/Json.h"
#include "core/JsonImpl.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace corvinel {

namespace {

// Writes 17 significant digits, enough to read the same double back, and an exponent of at least
// three digits. 1.5 becomes 1.5000000000000000E+000.
void AppendRealText(std::string& out, double value)
{
    if (value == 0) {
        value = 0; // no sign on negative zero
    }
    // The longest finite result takes 24 characters: sign, digit, point, 16 digits, e, sign and
    // three exponent digits.
    char buf[40];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 16);
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(result.ptr - buf)));
    out.append(static_cast<const char*>(buf), e);
    out += 'E';
    out += e[1];
    const std::size_t digits = static_cast<std::size_t>(result.ptr - (e + 2));
    // to_chars gives at least two exponent digits, so e-01 is filled up to E-001, while e+100 is
    // left as it is.
    if (digits < 3) {
        out.append(3 - digits, '0');
    }
    out.append(e + 2, static_cast<const char*>(result.ptr));
}

template <typename T> void AppendDecimal(std::string& out, T value)
{
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

} // namespace

// Appends strings raw, without quotes or escapes, so the result is plain text and not JSON. On
// failure out is left as it was.
void AppendJsonScalarText(std::string& out, const JsonValue& value)
{
    switch (value.kind()) {
    case JsonValue::Kind::String:
        out += value.string();
        return;
    case JsonValue::Kind::Integer:
        AppendDecimal(out, value.integer());
        return;
    case JsonValue::Kind::Unsigned:
        AppendDecimal(out, value.unsignedInteger());
        return;
    case JsonValue::Kind::Real:
        AppendRealText(out, value.real());
        return;
    case JsonValue::Kind::True:
        out += "True";
        return;
    case JsonValue::Kind::False:
        out += "False";
        return;
    case JsonValue::Kind::Null:
        throw Failure("Cannot convert data from Null value");
    case JsonValue::Kind::Array:
        throw Failure("Cannot convert data from array value");
    case JsonValue::Kind::Object:
        throw Failure("Cannot convert data from object value");
    }
    throw Failure(InvalidTypeCastText);
}

// The view points into the document's buffer, so it must not outlive the document.
std::string_view JsonValue::string() const
{
    if (m_kind != Kind::String) {
        throw Failure(InvalidTypeCastText);
    }
    return {m_u.text, m_size};
}

// The kind must match exactly; nothing is converted. A whole number above the signed 64-bit range
// is stored as Unsigned and fails here, so callers check the kind first.
std::int64_t JsonValue::integer() const
{
    if (m_kind != Kind::Integer) {
        throw Failure(InvalidTypeCastText);
    }
    return m_u.integer;
}

std::uint64_t JsonValue::unsignedInteger() const
{
    if (m_kind != Kind::Unsigned) {
        throw Failure(InvalidTypeCastText);
    }
    return m_u.unsignedInteger;
}

double JsonValue::real() const
{
    if (m_kind != Kind::Real) {
        throw Failure(InvalidTypeCastText);
    }
    return m_u.real;
}

std::size_t JsonValue::size() const
{
    // For a string m_size is its length in bytes, which must not pass for a count of children.
    return m_kind == Kind::Array || m_kind == Kind::Object ? m_size : 0;
}

const JsonValue& JsonValue::element(std::size_t index) const
{
    if (m_kind != Kind::Array) {
        throw Failure(InvalidTypeCastText);
    }
    if (index >= m_size) {
        throw std::out_of_range("JSON array index out of range");
    }
    return m_u.items[index];
}

// An object's items alternate name and value while m_size counts members. Member 1 has its name at
// item 2 and its value at item 3.
std::string_view JsonValue::memberName(std::size_t index) const
{
    if (m_kind != Kind::Object) {
        throw Failure(InvalidTypeCastText);
    }
    if (index >= m_size) {
        throw std::out_of_range("JSON member index out of range");
    }
    const JsonValue& name = m_u.items[2 * index];
    return {name.m_u.text, name.m_size};
}

const JsonValue& JsonValue::memberValue(std::size_t index) const
{
    if (m_kind != Kind::Object) {
        throw Failure(InvalidTypeCastText);
    }
    if (index >= m_size) {
        throw std::out_of_range("JSON member index out of range");
    }
    return m_u.items[2 * index + 1];
}

// Compares names one after another, so the cost grows with the number of members. The reader
// rejects duplicate names, so the first match is the sole one. A value that is not an object gives
// null, as a missing name does.
const JsonValue* JsonValue::find(std::string_view name) const
{
    if (m_kind != Kind::Object) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < m_size; ++i) {
        const JsonValue& n = m_u.items[2 * i];
        if (n.m_size == name.size() && std::memcmp(n.m_u.text, name.data(), name.size()) == 0) {
            return &m_u.items[2 * i + 1];
        }
    }
    return nullptr;
}

// Constructor and destructor are defined here, where Impl is a complete type, because deleting it
// through a smart pointer needs that.
JsonDocument::JsonDocument() : m_impl(std::make_unique<Impl>()) {}
JsonDocument::~JsonDocument() = default;

const JsonValue& JsonDocument::root() const
{
    return m_impl->root;
}

std::size_t JsonDocument::valueCount() const
{
    // Counts the items of arrays and objects, member names included, but not the root. {"a":[1,2]}
    // gives 4.
    return m_impl->nodeCount;
}

// Unlike find, this throws both when the value is not an object and when the name is missing. The
// reference points into the document.
const JsonValue& Member(const JsonValue& object, std::string_view name)
{
    const JsonValue* value = AsObject(object).find(name);
    if (value == nullptr) {
        throw Failure("Unknown object member: \"" + std::string(name) + "\"");
    }
    return *value;
}

const JsonValue& AsObject(const JsonValue& value)
{
    if (!value.isObject()) {
        throw Failure(InvalidTypeCastText);
    }
    return value;
}

const JsonValue& AsArray(const JsonValue& value)
{
    if (!value.isArray()) {
        throw Failure(InvalidTypeCastText);
    }
    return value;
}

// A member that is present but null, an array or an object fails too, in AppendJsonScalarText.
std::string MemberText(const JsonValue& object, std::string_view name)
{
    return ScalarText(Member(object, name));
}

std::string ScalarText(const JsonValue& value)
{
    std::string text;
    AppendJsonScalarText(text, value);
    return text;
}

} // namespace corvinel
