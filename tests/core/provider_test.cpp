// The provider and CA certificate steps against the loopback service.
#include "core/Failure.h"
#include "core/Json.h"
#include "core/Provider.h"
#include "support/FailureOf.h"
#include "support/ServiceFixture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace corvinel::test {
namespace {

const char* const NotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

class ProviderTest : public testing::Test {
protected:
    ProviderTest() : service(folder.path()) { service.serve(); }

    TempFolder folder;
    ServiceFixture service;
    ConversionState state;
};

TEST_F(ProviderTest, StoresTheDocumentAndItsMembersAndShowsThem)
{
    state.clientCertText = "untouched";
    state.optDev = "untouched";
    const ProviderView view = FetchProviderDocument(state, service.settings());

    ASSERT_TRUE(state.providerDoc);
    EXPECT_EQ(state.apiUri, service.apiUri());
    EXPECT_EQ(state.apiVersion, "3");
    EXPECT_EQ(state.caCertUri, service.caCertUri());
    EXPECT_EQ(view.serviceDocumentUrl, service.apiUri() + "/3/config/eip-service.json");
    EXPECT_EQ(view.certificateUrl, service.apiUri() + "/3/cert");
    EXPECT_EQ(view.displayText, "{\r\n"
                                "  \"api_uri\" : \"" + service.apiUri() + "\",\r\n"
                                "  \"api_version\" : \"3\",\r\n"
                                "  \"ca_cert_fingerprint\" : \"SHA256: 0f17\",\r\n"
                                "  \"ca_cert_uri\" : \"" + service.caCertUri() + "\",\r\n"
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
    ASSERT_EQ(service.web.requestCount(), 1u);
    EXPECT_EQ(service.web.requestHeads()[0].rfind("GET /provider.json HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(service.api.requestCount(), 0u);
}

// A failing step keeps what it stored before the failure: the document, then
// api_uri, api_version and ca_cert_uri, in that order.
TEST_F(ProviderTest, AFailureKeepsWhatWasStoredBeforeIt)
{
    struct Row {
        const char* name;
        std::string reply;  // raw response, or a body sent with status 200
        std::string message;
        int stored;  // how many of the four fields hold new values
        bool untrusted = false;
    };
    const std::string members = R"("api_version":"7","ca_cert_uri":"https://web.test/ca.pem")";
    const Row rows[] = {
        {"success", R"({"api_uri":"https://api.test",)" + members + "}", "", 4},
        {"not found", NotFound, "Unexpected response status code: 404", 0},
        {"host not trusted", "{}", "Connect to localhost:" + std::to_string(service.web.port()) + " failed.", 0,
         true},
        {"malformed", R"({"api_uri":"https://api.test",)", "Error at line 1, Pos 31: Unexpected EOF encountered.", 0},
        {"duplicate", R"({"api_uri":"a","api_uri":"b",)" + members + "}", "Duplicate object member: \"api_uri\"", 0},
        {"empty", "", "No JSON value found", 0},
        {"blanks only", " \r\n\t", "No JSON value found", 0},
        {"array", R"([{"api_uri":"https://api.test",)" + members + "}]", "JSON document is not an object", 0},
        {"api_uri in capitals", R"({"API_URI":"https://api.test",)" + members + "}",
         "Unknown object member: \"api_uri\"", 1},
        {"api_uri an object", R"({"api_uri":{"url":"x"},)" + members + "}",
         "Cannot convert data from object value", 1},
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

        service.web.route("/provider.json", row.reply.rfind("HTTP/", 0) == 0 ? Reply{row.reply} : Ok(row.reply));
        Settings settings = service.settings();
        if (row.untrusted)
            settings.extraCaFile.clear();
        EXPECT_EQ(FailureOf([&] { FetchProviderDocument(old, settings); }), row.message);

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
        const char* apiVersion;  // as written in the document
        std::string base;        // the addresses up to "/config/..." and "/cert"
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

TEST_F(ProviderTest, CaCertificateIsStoredByteForByteFromItsAddress)
{
    // The address is fetched as the document gave it, query included.
    service.providerBody = R"({"api_uri":"x","api_version":"3","ca_cert_uri":")" + service.webBase() +
                           R"(/certs/ca.crt?v=2&x=%41"})";
    service.web.route("/provider.json", Ok(service.providerBody));
    FetchProviderDocument(state, service.settings());

    struct Case {
        const char* name;
        std::string reply;
        std::string message;
        std::string stored;
    };
    const std::string lf = service.caBody;
    ASSERT_NE(lf.find('\n'), std::string::npos);
    const Case cases[] = {
        {"PEM with LF", Ok(lf).raw, "", lf},
        {"CR LF and no final line end", Ok("a\r\nb\rc\n\n d").raw, "", "a\r\nb\rc\n\n d"},
        {"not found", NotFound, "Unexpected response status code: 404", "kept"},
        {"empty", Ok("").raw, "", ""},
        // The text goes between <ca> and </ca>: its own closing tag would end
        // the block early and let the rest become directives.
        {"closing tag inside", Ok(lf + "</ca>\nup /bin/sh\n").raw, "The CA certificate holds the closing tag \"</ca>\"",
         "kept"},
    };
    for (const Case& c : cases) {
        state.caCertText = "kept";
        service.web.route("/certs/ca.crt?v=2&x=%41", Reply{c.reply});
        EXPECT_EQ(FailureOf([&] { FetchCaCertificate(state, service.settings()); }), c.message) << c.name;
        EXPECT_EQ(state.caCertText, c.stored) << c.name;
    }
    const auto heads = service.web.requestHeads();
    EXPECT_EQ(heads.back().rfind("GET /certs/ca.crt?v=2&x=%41 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(state.apiUri, "x");
}

} // namespace
} // namespace corvinel::test
