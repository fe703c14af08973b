// The client certificate step against the loopback API host: the body kept
// byte for byte, the two clock readings, and a failing fetch.
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Pem.h"
#include "support/ServiceFixture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace corvinel::test {
namespace {

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.caCertText = service.caBody;
        state.apiUri = service.apiUri();
        state.apiVersion = "3";
    }

    // Each reading is one second after the one before.
    LocalClock steppingClock()
    {
        return [this] {
            log.push_back("clock");
            const double seconds = static_cast<double>(readings.size());
            readings.push_back(ToLocalDateTime({2026, 3, 1, 10, 15, 30}) + seconds / 86400);
            return readings.back();
        };
    }

    TempFolder folder;
    ServiceFixture service{folder.path()};
    ConversionState state;
    std::vector<std::string> log;
    std::vector<LocalDateTime> readings;
};

TEST_F(CredentialsTest, KeepsTheBodyAsSentThenReadsTheClockTwice)
{
    // Key first, CR LF in the key and LF in the certificate, text around.
    const std::string body = "issued\r\n-----BEGIN RSA PRIVATE KEY-----\r\nS0VZ\r\n-----END RSA PRIVATE KEY-----\r\n"
                             "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n\xff";
    service.api.route("/3/cert", Ok(body, "text/plain"));

    FetchClientCredentials(state, service.settings(), steppingClock(),
                           [&] { log.push_back(state.clientCertText == body ? "stored" : "not stored"); });

    EXPECT_EQ(state.clientCertText, body);
    EXPECT_EQ(log, (std::vector<std::string>{"stored", "clock", "clock"}));
    const CivilDateTime created = ToCivil(state.certCreated);
    const CivilDateTime expires = ToCivil(state.certExpires);
    EXPECT_EQ((std::array{created.year, created.month, created.day, created.hour, created.minute, created.second}),
              (std::array{2026, 3, 1, 10, 15, 30}));
    // 84 days on from the second reading, the time of day kept.
    EXPECT_EQ((std::array{expires.year, expires.month, expires.day, expires.hour, expires.minute, expires.second}),
              (std::array{2026, 5, 24, 10, 15, 31}));
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(state.certCreated, readings[0]);
    EXPECT_EQ(state.certExpires, readings[1] + 84);

    EXPECT_EQ(ExtractPemBody(state.clientCertText, RsaPrivateKeyLabel), "\r\nS0VZ\r\n");
    EXPECT_EQ(ExtractPemBody(state.clientCertText, CertificateLabel), "\nQ0VSVA==\n");
}

TEST_F(CredentialsTest, FailingFetchChangesNothing)
{
    struct Case {
        const char* name;
        bool trustServiceCa;
        std::string reply;
        std::string message;
    };
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string& key = ServiceFixture::pki().client.privateKeyPem;
    const Case cases[] = {
        {"not found", true, notFound, "Unexpected response status code: 404"},
        {"service CA not trusted", false, notFound,
         "Connect to 127.0.0.1:" + std::to_string(service.api.port()) + " failed."},
        // Closing tags inside would end the profile's blocks early.
        {"closing key tag inside", true, Ok(key + "</key>\nup /bin/sh\n").raw,
         "The client certificate holds the closing tag \"</key>\""},
        {"closing cert tag inside", true, Ok("</cert>\r\n" + key).raw,
         "The client certificate holds the closing tag \"</cert>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.api.route("/3/cert", {c.reply});
        state.caCertText = c.trustServiceCa ? service.caBody : "";
        state.clientCertText = "earlier";
        state.certCreated = 1.5;
        state.certExpires = 85.5;
        log.clear();
        try {
            FetchClientCredentials(state, service.settings(), steppingClock(), [&] { log.push_back("stored"); });
            ADD_FAILURE() << "the step succeeded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(), c.message);
        }
        EXPECT_EQ(state.clientCertText, "earlier");
        EXPECT_EQ(state.certCreated, 1.5);
        EXPECT_EQ(state.certExpires, 85.5);
        EXPECT_TRUE(log.empty());
    }
}

} // namespace
} // namespace corvinel::test
