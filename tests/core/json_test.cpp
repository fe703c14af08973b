// SPDX-License-Identifier: GPL-3.0-or-later
// Reading response bodies as JSON documents, member texts and display text.
#include "core/Failure.h"
#include "core/Json.h"
#include "support/FailureOf.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvinel;
using corvinel::test::FailureOf;

namespace {

const std::string NoFailure = "(no failure)";

std::string ReadFailure(const std::string& body)
{
    return FailureOf([&] { ReadJsonDocument(body); }, NoFailure);
}

// MemberText of "v" in the body {"v": <value>}.
std::string ValueText(const std::string& value)
{
    const auto document = ReadJsonDocument("{\"v\":" + value + "}");
    return MemberText(document->root(), "v");
}

std::string Display(const std::string& body)
{
    return DocumentDisplayText(*ReadJsonDocument(body));
}

TEST(JsonDisplayText, ShowsTheExampleDocumentByteForByte)
{
    EXPECT_EQ(Display(R"({"a":1,"b":[true,null],"c":{},"d":[],"e":"/cert"})"), "{\r\n"
                                                                               "  \"a\" : 1,\r\n"
                                                                               "  \"b\" : [\r\n"
                                                                               "    true,\r\n"
                                                                               "    null\r\n"
                                                                               "  ],\r\n"
                                                                               "  \"c\" : {},\r\n"
                                                                               "  \"d\" : [\r\n"
                                                                               "  ],\r\n"
                                                                               "  \"e\" : \"/cert\"\r\n"
                                                                               "}");
}

TEST(JsonDisplayText, IndentsNestedValuesAndWritesEveryKind)
{
    struct Case {
        const char* body;
        std::string text;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {R"({"only":[]})", "{\r\n  \"only\" : [\r\n  ]\r\n}"},
        {R"({"a":{"b":[1,{"c":[]},[]]}})", "{\r\n"
                                           "  \"a\" : {\r\n"
                                           "    \"b\" : [\r\n"
                                           "      1,\r\n"
                                           "      {\r\n"
                                           "        \"c\" : [\r\n"
                                           "        ]\r\n"
                                           "      },\r\n"
                                           "      [\r\n"
                                           "      ]\r\n"
                                           "    ]\r\n"
                                           "  }\r\n"
                                           "}"},
        {R"({"n":[-7,18446744073709551615,1.5,false,null,true]})",
         "{\r\n  \"n\" : [\r\n    -7,\r\n    18446744073709551615,\r\n    1.5000000000000000E+000,\r\n"
         "    false,\r\n    null,\r\n    true\r\n  ]\r\n}"},
        // Members keep the order of the text.
        {R"({"z":1,"a":2,"m":3})", "{\r\n  \"z\" : 1,\r\n  \"a\" : 2,\r\n  \"m\" : 3\r\n}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Display(c.body), c.text) << c.body;
}

TEST(JsonDisplayText, EscapesQuotesBackslashesAndControlBytesOnly)
{
    struct Case {
        const char* name;
        std::string value; // as written in the body
        std::string shown; // between the quotes of the display text
    };
    const Case cases[] = {
        {"quote and backslash", R"(a\"b\\c)", R"(a\"b\\c)"},
        {"slash escape", R"(\/cert\/x)", "/cert/x"},
        {"named escapes", R"(\b\t\n\f\r)", R"(\b\t\n\f\r)"},
        {"raw tab", "a\tb", R"(a\tb)"},
        {"other controls", R"(\u0000\u0001\u001f\u000B)", R"(\u0000\u0001\u001F\u000B)"},
        {"32 and up unchanged", R"(\u0020\u007f\u00e9)", " \x7f\xC3\xA9"},
        {"raw UTF-8 unchanged", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        const std::string body = "{\"v\":\"" + c.value + "\"}";
        EXPECT_EQ(Display(body), "{\r\n  \"v\" : \"" + c.shown + "\"\r\n}") << c.name;
    }
    // Names are written the same way.
    EXPECT_EQ(Display(R"({"a\tb\u0002":1})"), "{\r\n  \"a\\tb\\u0002\" : 1\r\n}");
}

// Indentation grows with depth: 40 KB of nested arrays would make about
// 800 MB of text, so the text stops at its limit instead.
TEST(JsonDisplayText, FailsBeyondItsLimitAndNotBefore)
{
    const std::string nested = "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
    EXPECT_EQ(FailureOf([&] { Display(nested); }),
              "The document is too large to show: its text would be larger than 64 MiB.");

    const char* bodies[] = {R"({"a":1,"b":[true,null],"c":{},"d":[],"e":"/cert"})", R"({"a":{"b":[[["\u0001"]]]}})",
                            R"({"\"":-1.5e300})"};
    for (const char* body : bodies) {
        const auto document = ReadJsonDocument(body);
        const std::size_t size = DocumentDisplayText(*document).size();
        for (std::size_t limit = 0; limit <= size + 1; ++limit) {
            const std::string result = FailureOf([&] { DocumentDisplayText(*document, limit); }, NoFailure);
            if (limit >= size)
                EXPECT_EQ(result, NoFailure) << body << " limit " << limit;
            else
                EXPECT_EQ(result, "The document is too large to show: its text would be larger than " +
                                      std::to_string(limit) + " bytes.")
                    << body << " limit " << limit;
        }
    }
}

TEST(JsonMemberText, GivesTheTextOfEachScalarKind)
{
    struct Case {
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {R"("riseup")", "riseup"},
        {R"("")", ""},
        {"3", "3"},
        {"0", "0"},
        {"-0", "0"},
        {"-42", "-42"},
        {"true", "True"},
        {"false", "False"},
        {"1.5", "1.5000000000000000E+000"},
        {"0.25", "2.5000000000000000E-001"},
        {"-2.5", "-2.5000000000000000E+000"},
        {"3.0", "3.0000000000000000E+000"},
        {"3e0", "3.0000000000000000E+000"},
        {"0.1", "1.0000000000000001E-001"},
        {"-0.0", "0.0000000000000000E+000"},
        {"12345.678e10", "1.2345678000000000E+014"},
        {"1E300", "1.0000000000000001E+300"},
        {"2.5e-308", "2.4999999999999998E-308"},
        {"4.9406564584124654e-324", "4.9406564584124654E-324"},
        {"1e-400", "0.0000000000000000E+000"},
        {"-1e-99999999999999999999", "0.0000000000000000E+000"},
        {"0e999", "0.0000000000000000E+000"},
        {"1.79769313486231570e308", "1.7976931348623157E+308"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueText(c.value), c.text) << c.value;
}

TEST(JsonMemberText, IntegersFillSixtyFourBitsThenBecomeReal)
{
    struct Case {
        const char* value;
        JsonValue::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"9223372036854775807", JsonValue::Kind::Integer, "9223372036854775807"},
        {"9223372036854775808", JsonValue::Kind::Unsigned, "9223372036854775808"},
        {"18446744073709551615", JsonValue::Kind::Unsigned, "18446744073709551615"},
        {"18446744073709551616", JsonValue::Kind::Real, "1.8446744073709552E+019"},
        {"99999999999999999999", JsonValue::Kind::Real, "1.0000000000000000E+020"},
        {"-9223372036854775808", JsonValue::Kind::Integer, "-9223372036854775808"},
        {"-9223372036854775809", JsonValue::Kind::Real, "-9.2233720368547758E+018"},
        {"-18446744073709551615", JsonValue::Kind::Real, "-1.8446744073709552E+019"},
        {"10.0", JsonValue::Kind::Real, "1.0000000000000000E+001"},
        {"1e2", JsonValue::Kind::Real, "1.0000000000000000E+002"},
    };
    for (const Case& c : cases) {
        const auto document = ReadJsonDocument(std::string("{\"v\":") + c.value + "}");
        EXPECT_EQ(Member(document->root(), "v").kind(), c.kind) << c.value;
        EXPECT_EQ(MemberText(document->root(), "v"), c.text) << c.value;
    }
}

TEST(JsonMemberText, FailsForMissingMembersAndValuesWithoutText)
{
    const auto document = ReadJsonDocument(R"({"n":null,"a":[1],"o":{"x":1},"api_uri":"u"})");
    const JsonValue& root = document->root();
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"n", "Cannot convert data from Null value"},
        {"a", "Cannot convert data from array value"},
        {"o", "Cannot convert data from object value"},
        {"missing", "Unknown object member: \"missing\""},
        {"API_URI", "Unknown object member: \"API_URI\""},
        {"api_uri ", "Unknown object member: \"api_uri \""},
        {"", "Unknown object member: \"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf([&] { MemberText(root, c.name); }, NoFailure), c.message) << c.name;
    EXPECT_EQ(MemberText(root, "api_uri"), "u");
}

TEST(JsonReading, DecodesEscapesIntoUtf8)
{
    struct Case {
        const char* name;
        const char* value;
        std::string text;
    };
    const Case cases[] = {
        {"slash", R"(https:\/\/api.test\/3)", "https://api.test/3"},
        {"named", R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {"two bytes", R"(\u00E9\u00e9)", "\xC3\xA9\xC3\xA9"},
        {"three bytes", R"(\u20ac)", "\xE2\x82\xAC"},
        {"NUL kept", R"(a\u0000b)", std::string("a\0b", 3)},
        {"surrogate pair", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {"highest pair", R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
        {"lone high", R"(\ud83dx)", "\xEF\xBF\xBDx"},
        {"lone high at end", R"(\ud83d)", "\xEF\xBF\xBD"},
        {"lone low", R"(\ude00)", "\xEF\xBF\xBD"},
        {"high then non-low", R"(\ud83d\u0041)",
         "\xEF\xBF\xBD"
         "A"},
        {"high then high", R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"high then other escape", R"(\ud83d\n)", "\xEF\xBF\xBD\n"},
        {"raw bytes unchecked", "\xFF\xC3", "\xFF\xC3"},
        {"raw tab kept", "a\tb", "a\tb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueText(std::string("\"") + c.value + "\""), c.text) << c.name;
}

TEST(JsonReading, KeepsValuesAfterTheBodyIsGone)
{
    std::unique_ptr<JsonDocument> document;
    {
        std::string body = R"({"api_uri":"https:\/\/api.test","list":[{"x":"y"}]})";
        document = ReadJsonDocument(body);
        body.assign(body.size(), '#');
    }
    EXPECT_EQ(MemberText(document->root(), "api_uri"), "https://api.test");
    EXPECT_EQ(MemberText(AsArray(Member(document->root(), "list")).element(0), "x"), "y");
}

TEST(JsonReading, IgnoresTextAfterTheFirstValue)
{
    for (const char* body :
         {"{\"a\":1} trailing", "{\"a\":1}{\"a\":2}", "  {\"a\":1}\r\n]]]", "{\"a\":1}\"open", "{\"a\":1}@"}) {
        const auto document = ReadJsonDocument(body);
        EXPECT_EQ(MemberText(document->root(), "a"), "1") << body;
    }
}

TEST(JsonReading, RejectsANameTwiceInOneObject)
{
    struct Case {
        std::string body;
        const char* message; // nullptr: reads without failure
    };
    // Objects from sixteen members on are checked through a hash table.
    std::string many = "{";
    for (int i = 0; i < 40; ++i)
        many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const Case cases[] = {
        {R"({"a":1,"a":2})", "Duplicate object member: \"a\""},
        {R"({"a":1,"b":2,"a":2})", "Duplicate object member: \"a\""},
        {R"({"a":1,"\u0061":2})", "Duplicate object member: \"a\""},
        {R"({"a":{"b":1,"b":2}})", "Duplicate object member: \"b\""},
        {R"({"":1,"":2})", "Duplicate object member: \"\""},
        {R"({"a":1,"A":2,"a ":3})", nullptr},
        {R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})", nullptr},
        {many + R"("m0":0})", "Duplicate object member: \"m0\""},
        {many + R"("m39":0})", "Duplicate object member: \"m39\""},
        {many + R"("x":{"m1":1,"m1":2}})", "Duplicate object member: \"m1\""},
        // A nested object's names are its own, before and after it grows a table.
        {many + R"("x":{"m1":1},"y":)" + many + R"("z":0},"z":1})", nullptr},
        {many + R"("x":)" + many + R"("z":0},"m20":1})", "Duplicate object member: \"m20\""},
        {many + R"("last":0})", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFailure(c.body), c.message ? c.message : NoFailure) << c.body;
}

TEST(JsonReading, LargeObjectsKeepTheirOrderAndEveryMember)
{
    std::string body = "{";
    for (int i = 0; i < 300; ++i)
        body += std::string(i ? "," : "") + "\"k" + std::to_string(299 - i) + "\":" + std::to_string(i);
    body += "}";
    const auto document = ReadJsonDocument(body);
    const JsonValue& root = document->root();
    ASSERT_EQ(root.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(root.memberName(static_cast<std::size_t>(i)), "k" + std::to_string(299 - i));
        EXPECT_EQ(MemberText(root, "k" + std::to_string(299 - i)), std::to_string(i));
    }
}

TEST(JsonReading, NestsDeeplyWithoutRecursion)
{
    const std::size_t depth = 200000;
    const std::string body = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const auto document = ReadJsonDocument(body);
    const JsonValue* value = &Member(document->root(), "a");
    std::size_t levels = 0;
    while (value->isArray() && value->size() == 1) {
        value = &value->element(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth - 1);
    EXPECT_TRUE(value->isArray());
    EXPECT_EQ(value->size(), 0u);
    EXPECT_EQ(ReadFailure("{\"a\":" + std::string(depth, '[')),
              "Error at line 1, Pos " + std::to_string(depth + 6) + ": Unexpected EOF encountered.");
}

TEST(JsonReading, NamesWhereAndWhyMalformedTextStops)
{
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        // End of text inside a value: the place is the end of the text.
        {"{", "Error at line 1, Pos 2: Unexpected EOF encountered."},
        {R"({"a")", "Error at line 1, Pos 5: Unexpected EOF encountered."},
        {R"({"a":)", "Error at line 1, Pos 6: Unexpected EOF encountered."},
        {R"({"a":1)", "Error at line 1, Pos 7: Unexpected EOF encountered."},
        {"{\"a\":[1,\r\n", "Error at line 2, Pos 1: Unexpected EOF encountered."},
        // Tokens out of place.
        {R"({"a":tru})", "Error at line 1, Pos 6: Unexpected token (tru) encountered."},
        {R"({"a":True})", "Error at line 1, Pos 6: Unexpected token (True) encountered."},
        {R"({"a":})", "Error at line 1, Pos 6: Unexpected token (}) encountered."},
        {R"({"a":[1,]})", "Error at line 1, Pos 9: Unexpected token (]) encountered."},
        {R"({"a":[,1]})", "Error at line 1, Pos 7: Unexpected token (,) encountered."},
        {":", "Error at line 1, Pos 1: Unexpected token (:) encountered."},
        {R"({"a" 1})", "Error at line 1, Pos 6: Expected colon (:), got token \"1\"."},
        {R"({"a",1})", "Error at line 1, Pos 5: Expected colon (:), got token \",\"."},
        {R"({"a":1,2:3})", "Error at line 1, Pos 8: Expected element name, got token \"2\""},
        {R"({"a":1,})", "Error at line 1, Pos 8: Expected element name, got token \"}\""},
        {R"({a:1})", "Error at line 1, Pos 2: Expected element name, got token \"a\""},
        {R"({"a":[1 2]})", "Error at line 1, Pos 9: Expected comma (,) or square bracket (]), got token \"2\"."},
        {R"({"a":[1}})", "Error at line 1, Pos 8: Expected comma (,) or square bracket (]), got token \"}\"."},
        {R"({"a":1 "b":2})", "Error at line 1, Pos 8: Expected comma (,) or square bracket (]), got token \"\"b\"\"."},
        {R"({"a":1]})", "Error at line 1, Pos 7: Expected comma (,) or square bracket (]), got token \"]\"."},
        // Numbers outside the JSON forms.
        {R"({"a":01})", "Error at line 1, Pos 6: Number is not an integer or real number: 01"},
        {R"({"a":-})", "Error at line 1, Pos 6: Number is not an integer or real number: -"},
        {R"({"a":1.})", "Error at line 1, Pos 6: Number is not an integer or real number: 1."},
        {R"({"a":1e})", "Error at line 1, Pos 6: Number is not an integer or real number: 1e"},
        {R"({"a":1.5.2})", "Error at line 1, Pos 6: Number is not an integer or real number: 1.5.2"},
        {R"({"a":1-2})", "Error at line 1, Pos 6: Number is not an integer or real number: 1-2"},
        {R"({"a":1e400})", "Error at line 1, Pos 6: Number is not an integer or real number: 1e400"},
        {R"({"a":-1e400})", "Error at line 1, Pos 6: Number is not an integer or real number: -1e400"},
        {R"({"a":0.01e311})", "Error at line 1, Pos 6: Number is not an integer or real number: 0.01e311"},
        {R"({"a":1e99999999999999999999})",
         "Error at line 1, Pos 6: Number is not an integer or real number: 1e99999999999999999999"},
        // Lines end at LF, CR LF and a lone CR; positions are byte columns.
        {"{\r\n  \"a\" : 1,\r\n  \"b\" : }", "Error at line 3, Pos 9: Unexpected token (}) encountered."},
        {"{\n\"a\":\r\r\n 07}", "Error at line 4, Pos 2: Number is not an integer or real number: 07"},
        {"{\"\xC3\xA9\":1 x}", "Error at line 1, Pos 9: Expected comma (,) or square bracket (]), got token \"x\"."},
        // Characters that cannot begin a token.
        {R"({"a":@})", "Invalid character at line 1, pos 6: '@'"},
        {R"({"a":+1})", "Invalid character at line 1, pos 6: '+'"},
        {R"({"a":.5})", "Invalid character at line 1, pos 6: '.'"},
        {"{\"a\":\r1,\n\"b\":\xC3\xA9}", "Invalid character at line 3, pos 5: '\xC3\xA9'"},
        {"\xEF\xBB\xBF{}", "Invalid character at line 1, pos 1: '\xEF\xBB\xBF'"},
        {"{\"a\":\f1}", "Invalid character at line 1, pos 6: '\f'"},
        {R"({"a":"\x"})", "Invalid character at line 1, pos 8: 'x'"},
        {R"({"a":"\u12G4"})", "Invalid character at line 1, pos 11: 'G'"},
        // Strings that run past the end of their line.
        {"{\"a\":\"x\ny\"}", "string exceeds end of line 1"},
        {"{\n\"a\":\n\"x\\ty\r\n\"}", "string exceeds end of line 3"},
        {"{\"a\":\"x\ry\"}", "string exceeds end of line 1"},
        {"{\"a\":\"x\\\ny\"}", "string exceeds end of line 1"},
        {"{\"a\":\"\\u12\n\"}", "string exceeds end of line 1"},
        {"{\n\"a\":\"open", "string exceeds end of line 2"},
        {"{\"a\":\"ends in a backslash\\", "string exceeds end of line 1"},
        // No value at all, or a top level other than an object.
        {"", "No JSON value found"},
        {" \r\n\t\n ", "No JSON value found"},
        {"[]", "JSON document is not an object"},
        {R"(["a",{}])", "JSON document is not an object"},
        {"3", "JSON document is not an object"},
        {R"("{}")", "JSON document is not an object"},
        {"null", "JSON document is not an object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFailure(c.body), c.message) << c.body;
}

} // namespace
