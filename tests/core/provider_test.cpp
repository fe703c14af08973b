// SPDX-License-Identifier: GPL-3.0-or-later
// The provider and CA certificate steps on fetched bodies: what each stores,
// what a failure leaves, and the addresses they fetch.
#include "core/Failure.h"
#include "core/Json.h"
#include "core/Provider.h"
#include "support/FailureOf.h"
#include "support/TestPki.h"
#include "support/UtcCertificateChecks.h"
#include "Fetched.h"

#include <gtest/gtest.h>

#include <cctype>

namespace corvinel::test {
namespace {

const std::string ProviderUrl = "https://web.test/provider.json";
const std::string ProviderBody =
    R"({"api_uri":"https://api.test:4430","api_version":"3","ca_cert_fingerprint":"SHA256: 0f17",)"
    R"("ca_cert_uri":"https://web.test/ca.crt","default_language":"en","domain":"riseup.net",)"
    R"("name":{"en":"Riseup Networks"},"services":["openvpn"]})";

class ProviderTest : public testing::Test {
protected:
    ProviderTest() { settings.providerDocumentUrl = ProviderUrl; }

    Settings settings;
    Fetched service;
    ConversionState state;
};

TEST_F(ProviderTest, StoresTheDocumentAndItsMembersAndShowsThem)
{
    service.answer(ProviderUrl, ProviderBody);
    state.clientCertText = "untouched";
    state.optDev = "untouched";
    const ProviderView view = FetchProviderDocument(state, settings, service.function());

    ASSERT_TRUE(state.providerDoc);
    EXPECT_EQ(state.apiUri, "https://api.test:4430");
    EXPECT_EQ(state.apiVersion, "3");
    EXPECT_EQ(state.caCertUri, "https://web.test/ca.crt");
    EXPECT_EQ(view.serviceDocumentUrl, "https://api.test:4430/3/config/eip-service.json");
    EXPECT_EQ(view.certificateUrl, "https://api.test:4430/3/cert");
    EXPECT_EQ(view.displayText, "{\r\n"
                                "  \"api_uri\" : \"https://api.test:4430\",\r\n"
                                "  \"api_version\" : \"3\",\r\n"
                                "  \"ca_cert_fingerprint\" : \"SHA256: 0f17\",\r\n"
                                "  \"ca_cert_uri\" : \"https://web.test/ca.crt\",\r\n"
                                "  \"default_language\" : \"en\",\r\n"
                                "  \"domain\" : \"riseup.net\",\r\n"
                                "  \"name\" : {\r\n"
                                "    \"en\" : \"Riseup Networks\"\r\n"
                                "  },\r\n"
                                "  \"services\" : [\r\n"
                                "    \"openvpn\"\r\n"
                                "  ]\r\n"
                                "}");
    EXPECT_EQ(state.clientCertText, "untouched");
    EXPECT_EQ(state.optDev, "untouched");
    EXPECT_TRUE(state.caCertText.empty());
    // The provider's web host is trusted through the usual authorities alone.
    EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{ProviderUrl, ""}}));
}

// A failing step keeps what it stored before the failure: the document, then
// api_uri, api_version and ca_cert_uri, in that order.
TEST_F(ProviderTest, AFailureKeepsWhatWasStoredBeforeIt)
{
    struct Row {
        const char* name;
        std::string body;
        std::string message;
        int stored;              // how many of the four fields hold new values
        bool fetchFails = false; // the body is the fetch's failure message
    };
    const std::string members = R"("api_version":"7","ca_cert_uri":"https://web.test/ca.pem")";
    const Row rows[] = {
        {"success", R"({"api_uri":"https://api.test",)" + members + "}", "", 4},
        {"fetch fails", "Connect to web.test:443 failed.", "Connect to web.test:443 failed.", 0, true},
        {"malformed", R"({"api_uri":"https://api.test",)", "Error at line 1, Pos 31: Unexpected EOF encountered.", 0},
        {"duplicate", R"({"api_uri":"a","api_uri":"b",)" + members + "}", "Duplicate object member: \"api_uri\"", 0},
        {"empty", "", "No JSON value found", 0},
        {"blanks only", " \r\n\t", "No JSON value found", 0},
        {"array", R"([{"api_uri":"https://api.test",)" + members + "}]", "JSON document is not an object", 0},
        {"api_uri in capitals", R"({"API_URI":"https://api.test",)" + members + "}",
         "Unknown object member: \"api_uri\"", 1},
        {"api_uri an object", R"({"api_uri":{"url":"x"},)" + members + "}", "Cannot convert data from object value", 1},
        {"api_version null", R"({"api_uri":"https://api.test","api_version":null})",
         "Cannot convert data from Null value", 2},
        {"api_version an array", R"({"api_uri":"https://api.test","api_version":[3]})",
         "Cannot convert data from array value", 2},
        {"no ca_cert_uri", R"({"api_uri":"https://api.test","api_version":"7","ca_cert_url":"x"})",
         "Unknown object member: \"ca_cert_uri\"", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConversionState old;
        old.providerDoc = ReadJsonDocument(R"({"old":true})");
        old.apiUri = "old api";
        old.apiVersion = "old version";
        old.caCertUri = "old ca";
        const JsonDocument* const oldDoc = old.providerDoc.get();

        if (row.fetchFails)
            service.fail(ProviderUrl, row.body);
        else
            service.answer(ProviderUrl, row.body);
        EXPECT_EQ(FailureOf([&] { FetchProviderDocument(old, settings, service.function()); }), row.message);

        ASSERT_TRUE(old.providerDoc);
        EXPECT_EQ(old.providerDoc.get() != oldDoc, row.stored > 0);
        EXPECT_EQ(old.apiUri, row.stored > 1 ? "https://api.test" : "old api");
        EXPECT_EQ(old.apiVersion, row.stored > 2 ? "7" : "old version");
        EXPECT_EQ(old.caCertUri, row.stored > 3 ? "https://web.test/ca.pem" : "old ca");
    }
}

TEST(ProviderAddresses, JoinApiUriAndVersionAsTheyAre)
{
    struct Case {
        const char* apiUri;
        const char* apiVersion; // as written in the document
        std::string base;       // the addresses up to "/config/..." and "/cert"
    };
    const Case cases[] = {
        {"https://api.test", R"("3")", "https://api.test/3"},
        {"https://api.test/", R"("3")", "https://api.test//3"},
        {"https://api.test:4430", "3", "https://api.test:4430/3"},
        {"https://api.test", "3.0", "https://api.test/3.0000000000000000E+000"},
        {"https://api.test", "true", "https://api.test/True"},
        {"", R"("")", "/"},
        {"https:\\/\\/api.test\\/v", R"("\u00e9")", "https://api.test/v/\xC3\xA9"},
    };
    for (const Case& c : cases) {
        ConversionState state;
        ReadProviderDocument(std::string(R"({"api_uri":")") + c.apiUri + R"(","api_version":)" + c.apiVersion +
                                 R"(,"ca_cert_uri":"x"})",
                             state);
        EXPECT_EQ(ServiceDocumentUrl(state), c.base + "/config/eip-service.json") << c.apiUri << c.apiVersion;
        EXPECT_EQ(CertificateUrl(state), c.base + "/cert") << c.apiUri << c.apiVersion;
    }
}

const TestCa& ServiceCa()
{
    static const TestCa ca("Corvinel Test Service CA");
    return ca;
}

const TestCa& OtherCa()
{
    static const TestCa ca("Corvinel Test Service CA"); // the same name, another key
    return ca;
}

std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// The certificate with its last line end dropped.
std::string Unended(const std::string& pem)
{
    return pem.substr(0, pem.size() - 1);
}

// The text is what the profile's <ca> block will trust: one or more PEM
// certificates, kept as they came, and nothing else.
TEST_F(ProviderTest, CaCertificateIsStoredByteForByteFromItsAddress)
{
    // The address is fetched as the document gave it, query included.
    const std::string caUrl = "https://web.test/certs/ca.crt?v=2&x=%41";
    service.answer(ProviderUrl, R"({"api_uri":"x","api_version":"3","ca_cert_uri":")" + caUrl + R"("})");
    FetchProviderDocument(state, settings, service.function());

    struct Case {
        const char* name;
        std::string body;
        std::string message;
        bool fetchFails = false; // the body is the fetch's failure message
    };
    const std::string ca = ServiceCa().certificatePem();
    const std::string other = OtherCa().certificatePem();
    const std::string onlyBlocks = "The CA certificate holds text other than PEM certificate blocks.";
    const std::string unreadable = "The CA certificate cannot be read.";
    const std::string none = "The service's answer holds no CA certificate.";
    const Case cases[] = {
        {"PEM with LF", ca, ""},
        {"CR LF and no final line end", Unended(WithCrLf(ca)), ""},
        // Old and new roots together, as while the service changes its CA.
        {"two certificates and blank lines", "\r\n" + ca + "\n \t\n" + WithCrLf(other) + "\n", ""},
        {"fetch fails", "Unexpected response status code: 404", "Unexpected response status code: 404", true},
        // The text goes between <ca> and </ca>: its own closing tag would end
        // the block early and let the rest become directives.
        {"closing tag inside", ca + "</ca>\nup /bin/sh\n", "The CA certificate holds the closing tag \"</ca>\""},
        // Any other text would stand in the profile's <ca> block, where a
        // tag keeps every later renewal from finding the block.
        {"tags after the certificate", ca + "<cert>\nplaceholder\n</cert>\n", onlyBlocks},
        {"text before the certificate", "issued by\r\n" + ca, onlyBlocks},
        {"text right after the end line", Unended(ca) + "x\n", onlyBlocks},
        {"HTML page", "<html>Maintenance</html>", onlyBlocks},
        {"bytes that are no UTF-8", std::string("\xff\xfe\0x", 4), onlyBlocks},
        {"never ended", ca.substr(0, ca.find("-----END")), onlyBlocks},
        {"another label", "-----BEGIN TRUSTED CERTIFICATE-----\nQ0E=\n-----END TRUSTED CERTIFICATE-----\n", onlyBlocks},
        {"a header line in the block", ca.substr(0, ca.find('\n') + 1) + "Comment: x\n" + ca.substr(ca.find('\n') + 1),
         onlyBlocks},
        {"body that is no certificate", "-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----\n", unreadable},
        {"empty block after a good one", ca + "-----BEGIN CERTIFICATE----------END CERTIFICATE-----\n", unreadable},
        {"empty", "", none},
        {"blank lines only", "\r\n\n", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.caCertText = "kept";
        if (c.fetchFails)
            service.fail(caUrl, c.body);
        else
            service.answer(caUrl, c.body);
        service.requests.clear();
        EXPECT_EQ(FailureOf([&] { FetchCaCertificate(state, service.function(), UtcCertificateChecks()); }), c.message);
        EXPECT_EQ(state.caCertText, c.message.empty() ? c.body : "kept");
        EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{caUrl, ""}}));
    }
    EXPECT_EQ(state.apiUri, "x");
}

// The CA certificate is what the profile will trust: it comes over https
// alone, and when the provider document names its fingerprint, it must have
// that one, and it alone is kept.
TEST_F(ProviderTest, CaCertificateOnlyOverHttpsAndWithTheNamedFingerprint)
{
    static const TestCa thirdCa("Corvinel Test Third CA");
    const std::string ca = ServiceCa().certificatePem();
    const std::string otherCa = OtherCa().certificatePem();
    const std::string fingerprint = CertificateSha256(ca);
    const std::string other = CertificateSha256(otherCa);
    const std::string third = CertificateSha256(thirdCa.certificatePem());
    std::string upper = fingerprint;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::string pinned = R"("SHA256: )" + fingerprint + "\"";
    const std::string caUrl = "https://web.test/ca.crt";
    struct Case {
        const char* name;
        std::string member; // the "ca_cert_fingerprint" member, or "" for none
        std::string body;
        std::string message;
        std::string stored; // when taken
        bool fetched = true;
    };
    const std::string malformed = "The provider document's \"ca_cert_fingerprint\" is not \"SHA256: \" followed by "
                                  "64 hexadecimal digits: ";
    const Case cases[] = {
        {"matches", pinned, ca, "", ca},
        {"matches in capitals", R"("SHA256: )" + upper + "\"", ca, "", ca},
        {"CR LF, blank lines around", pinned, "\r\n" + WithCrLf(ca) + " \r\n", "", WithCrLf(ca)},
        {"no final line end", pinned, Unended(ca), "", Unended(ca)},
        // Nobody pinned the other one: it stays out of the profile.
        {"the named one second", pinned, otherCa + WithCrLf(ca) + "\n", "", WithCrLf(ca)},
        {"the named one first", pinned, ca + otherCa, "", ca},
        {"another CA", pinned, otherCa,
         "The CA certificate's SHA-256 fingerprint is " + other + ", but the provider document gives " + fingerprint +
             ".",
         ""},
        {"two other CAs", pinned, otherCa + thirdCa.certificatePem(),
         "The CA certificates' SHA-256 fingerprints are " + other + ", " + third +
             ", but the provider document gives " + fingerprint + ".",
         ""},
        {"tags after the named one", pinned, ca + "<cert>\nplaceholder\n</cert>\n",
         "The CA certificate holds text other than PEM certificate blocks.", ""},
        {"not a certificate", pinned, "<html>Maintenance</html>",
         "The CA certificate holds text other than PEM certificate blocks.", ""},
        {"cut short", R"("SHA256: 0f17")", ca, malformed + "\"SHA256: 0f17\".", "", false},
        {"another digest", R"("SHA1: )" + fingerprint + "\"", ca, malformed + "\"SHA1: " + fingerprint + "\".", "",
         false},
        {"not hex", R"("SHA256: )" + std::string(64, 'g') + "\"", ca,
         malformed + "\"SHA256: " + std::string(64, 'g') + "\".", "", false},
        {"no member: any certificates, kept whole", "", otherCa + "\n" + ca, "", otherCa + "\n" + ca},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string member = c.member.empty() ? "" : R"(,"ca_cert_fingerprint":)" + c.member;
        service = {};
        service.answer(ProviderUrl,
                       R"({"api_uri":"x","api_version":"3","ca_cert_uri":")" + caUrl + "\"" + member + "}");
        service.answer(caUrl, c.body);
        FetchProviderDocument(state, settings, service.function());
        state.caCertText = "kept";
        EXPECT_EQ(FailureOf([&] { FetchCaCertificate(state, service.function(), UtcCertificateChecks()); }), c.message);
        EXPECT_EQ(state.caCertText, c.message.empty() ? c.stored : "kept");
        EXPECT_EQ(service.requests.size(), c.fetched ? 2u : 1u);
    }

    for (const std::string address : {"http://web.test/ca.crt", "file:///etc/ssl/ca.crt", "//web.test/ca.crt"}) {
        service = {};
        service.answer(ProviderUrl, R"({"api_uri":"x","api_version":"3","ca_cert_uri":")" + address + "\"}");
        FetchProviderDocument(state, settings, service.function());
        EXPECT_EQ(FailureOf([&] { FetchCaCertificate(state, service.function(), UtcCertificateChecks()); }),
                  "The CA certificate must be fetched over https, not from \"" + address + "\".");
        EXPECT_EQ(service.requests.size(), 1u) << address;
    }
}

} // namespace
} // namespace corvinel::test
