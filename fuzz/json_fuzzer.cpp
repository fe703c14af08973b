// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON reader on any body, the member texts the steps read, and the
// display text, which must read back as the same document and show the same.
#include "core/Failure.h"
#include "core/Json.h"
#include "fuzz/Property.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace corvinel;

namespace {

// substr stops at the end of a shorter text, which then simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Every reading failure carries one of the reader's messages.
bool KnownReadMessage(std::string_view message)
{
    if (StartsWith(message, "Error at line ")) {
        // The first ": " ends the position; later ones belong to the reason, as in "Expected colon
        // (:), got token".
        const std::size_t colon = message.find(": ");
        if (colon == std::string_view::npos) {
            return false;
        }
        const std::string_view reason = message.substr(colon + 2);
        // Only the end-of-input reason is complete in itself. The others continue with varying
        // text, so just their beginnings are compared.
        return reason == "Unexpected EOF encountered." || StartsWith(reason, "Unexpected token (") ||
               StartsWith(reason, "Expected colon (:), got token \"") ||
               StartsWith(reason, "Expected element name, got token \"") ||
               StartsWith(reason, "Expected comma (,) or square bracket (]), got token \"") ||
               StartsWith(reason, "Number is not an integer or real number: ");
    }
    return StartsWith(message, "Invalid character at line ") || StartsWith(message, "string exceeds end of line ") ||
           StartsWith(message, "Duplicate object member: \"") || message == "No JSON value found" ||
           message == "JSON document is not an object";
}

// Compares directly instead of calling std::isdigit, which is undefined for negative char values.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// d.ddddddddddddddddE+ddd with an optional "-" in front.
bool ScientificForm(std::string_view text)
{
    if (StartsWith(text, "-")) {
        text.remove_prefix(1);
    }
    // One digit, the point, 16 decimals, "E", a sign and three exponent digits make 23 characters,
    // as in "1.5000000000000000E+000". The size is tested first so that the fixed positions exist.
    if (text.size() != 23 || text[1] != '.' || text[18] != 'E' || (text[19] != '+' && text[19] != '-')) {
        return false;
    }
    // Every position except 1, 18 and 19, which were checked above.
    for (const std::size_t i : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22}) {
        if (!IsDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// The message MemberText fails with, or an empty text when it succeeds. Other exception types are
// not caught and end the run as a finding.
std::string FailureOf(const JsonValue& object, std::string_view name)
{
    try {
        MemberText(object, name);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return {};
}

// MemberText of a member that is there, against its value.
void CheckMemberText(const JsonValue& object, std::string_view name, const JsonValue& value)
{
    using Kind = JsonValue::Kind;
    // Kinds that have no text are settled first, since MemberText must throw for them. The second
    // switch then deals only with kinds that must convert.
    switch (value.kind()) {
    case Kind::Null:
        PROPERTY(FailureOf(object, name) == "Cannot convert data from Null value");
        return;
    case Kind::Array:
        PROPERTY(FailureOf(object, name) == "Cannot convert data from array value");
        return;
    case Kind::Object:
        PROPERTY(FailureOf(object, name) == "Cannot convert data from object value");
        return;
    default:
        break;
    }
    // Not wrapped in a try: a Failure here would leave the fuzz target uncaught, which is the
    // wanted finding.
    const std::string text = MemberText(object, name);
    switch (value.kind()) {
    case Kind::False:
        PROPERTY(text == "False");
        break;
    case Kind::True:
        PROPERTY(text == "True");
        break;
    case Kind::Integer:
        PROPERTY(text == std::to_string(value.integer()));
        break;
    case Kind::Unsigned:
        PROPERTY(text == std::to_string(value.unsignedInteger()));
        break;
    case Kind::Real:
        // 17 significant digits give the double back exactly.
        PROPERTY(ScientificForm(text));
        // Compared without a tolerance, because the digits shown have to identify the double
        // exactly.
        PROPERTY(std::strtod(text.c_str(), nullptr) == value.real());
        break;
    case Kind::String:
        PROPERTY(text == value.string());
        break;
    default:
        break;
    }
}

// The members the steps read, where the steps read them.
void ReadStepMembers(const JsonValue& root)
{
    for (const char* name : {"api_uri", "api_version", "ca_cert_uri"}) {
        if (const JsonValue* value = root.find(name)) {
            CheckMemberText(root, name, *value);
        } else {
            // An absent top-level member must fail with its name in the message. For the nested
            // objects below, absent members are passed over.
            PROPERTY(FailureOf(root, name) == "Unknown object member: \"" + std::string(name) + "\"");
        }
    }
    // The pointer is tested before the kind; a member of this name that is not an object is
    // skipped, as the input may put anything there.
    if (const JsonValue* options = root.find("openvpn_configuration"); options && options->isObject()) {
        for (const char* name : {"dev", "cipher", "tls-cipher", "tls-version-min", "auth", "keepalive", "verb"}) {
            if (const JsonValue* value = options->find(name)) {
                CheckMemberText(*options, name, *value);
            }
        }
    }
    if (const JsonValue* gateways = root.find("gateways"); gateways && gateways->isArray()) {
        for (std::size_t i = 0; i < gateways->size(); ++i) {
            const JsonValue& gateway = gateways->element(i);
            // Elements of any kind may stand in the array, and only objects have members to look
            // up.
            if (gateway.isObject()) {
                if (const JsonValue* host = gateway.find("host")) {
                    CheckMemberText(gateway, "host", *host);
                }
            }
        }
    }
}

// Same kinds, values, names and order; without recursion, as nesting is the
// input's to choose.
bool SameValue(const JsonValue& a, const JsonValue& b)
{
    // A stack of pairs still to compare, starting with the roots. It holds pointers into both
    // documents, so both must outlive the call. Children are taken last first, which does not
    // affect the result.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{&a, &b}};
    while (!pending.empty()) {
        // Copies the pair out, so the pointers stay usable after pop_back removes the entry.
        const auto [x, y] = pending.back();
        pending.pop_back();
        // Once the kinds agree, the accessor chosen for x fits y too. Integer and Unsigned count
        // as different even for equal numbers.
        if (x->kind() != y->kind()) {
            return false;
        }
        switch (x->kind()) {
        case JsonValue::Kind::Integer:
            if (x->integer() != y->integer()) {
                return false;
            }
            break;
        case JsonValue::Kind::Unsigned:
            if (x->unsignedInteger() != y->unsignedInteger()) {
                return false;
            }
            break;
        case JsonValue::Kind::Real:
            if (x->real() != y->real()) {
                return false;
            }
            break;
        case JsonValue::Kind::String:
            if (x->string() != y->string()) {
                return false;
            }
            break;
        case JsonValue::Kind::Array:
        case JsonValue::Kind::Object:
            // Equal sizes are settled first, so every index used on x also exists in y.
            if (x->size() != y->size()) {
                return false;
            }
            for (std::size_t i = 0; i < x->size(); ++i) {
                if (x->isObject()) {
                    // Names are compared position by position, so the same members in another
                    // order are a difference.
                    if (x->memberName(i) != y->memberName(i)) {
                        return false;
                    }
                    pending.emplace_back(&x->memberValue(i), &y->memberValue(i));
                } else {
                    pending.emplace_back(&x->element(i), &y->element(i));
                }
            }
            break;
        // Null, False and True hold nothing beyond their kind, which has already been compared.
        default:
            break;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<JsonDocument> document;
    try {
        document = ReadJsonDocument(body);
    } catch (const Failure& failure) {
        // A refusal is a normal outcome for arbitrary bytes, provided its message is a known one.
        PROPERTY(KnownReadMessage(failure.what()));
        return 0;
    }
    PROPERTY(document != nullptr && document->root().isObject());
    ReadStepMembers(document->root());

    // A limit far below the real one keeps slow inputs out of the run, and
    // reaches the refusal from small inputs.
    constexpr std::size_t limit = std::size_t{1} << 20;
    std::string shown;
    try {
        // The text may be refused for its size even though the document was read; then there is
        // nothing to read back and the input is finished.
        shown = DocumentDisplayText(*document, limit);
    } catch (const Failure& failure) {
        PROPERTY(std::string_view(failure.what()) ==
                 "The document is too large to show: its text would be larger than 1 MiB.");
        return 0;
    }
    std::unique_ptr<JsonDocument> again;
    try {
        again = ReadJsonDocument(shown);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "display text does not read back: %s\n", failure.what());
        // Aborts, so `again` is known to hold a document below. The message goes out first because
        // the condition alone would not tell why reading failed.
        PROPERTY(false);
    }
    PROPERTY(SameValue(document->root(), again->root()));
    // Showing the reread document must give the identical text, so the display form is stable.
    // That text already fitted the limit, so a refusal here would be a finding too.
    PROPERTY(DocumentDisplayText(*again, limit) == shown);
    return 0;
}
