// The client certificate step on fetched bodies: the body kept byte for
// byte, the two clock readings, the CA the fetch trusts, and a failing fetch.
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Pem.h"
#include "Fetched.h"

#include <gtest/gtest.h>

namespace corvinel::test {
namespace {

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.caCertText = ServiceCa;
        state.apiUri = "https://api.test";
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

    static constexpr const char* ServiceCa = "-----BEGIN CERTIFICATE-----\nU0VSVklDRQ==\n-----END CERTIFICATE-----\n";
    static constexpr const char* CertUrl = "https://api.test/3/cert";

    Fetched service;
    ConversionState state;
    std::vector<std::string> log;
    std::vector<LocalDateTime> readings;
};

TEST_F(CredentialsTest, KeepsTheBodyAsSentThenReadsTheClockTwice)
{
    // Key first, CR LF in the key and LF in the certificate, text around.
    const std::string body = "issued\r\n-----BEGIN RSA PRIVATE KEY-----\r\nS0VZ\r\n-----END RSA PRIVATE KEY-----\r\n"
                             "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n\xff";
    service.answer(CertUrl, body);

    FetchClientCredentials(state, service.function(), steppingClock(),
                           [&] { log.push_back(state.clientCertText == body ? "stored" : "not stored"); });

    EXPECT_EQ(state.clientCertText, body);
    // The API host's certificate comes from the service CA fetched before.
    EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{CertUrl, ServiceCa}}));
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
        std::string body;  // empty: the fetch fails
        std::string message;
    };
    const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nS0VZ\n-----END RSA PRIVATE KEY-----\n";
    const Case cases[] = {
        {"fetch fails", "", "Unexpected response status code: 404"},
        // Closing tags inside would end the profile's blocks early.
        {"closing key tag inside", key + "</key>\nup /bin/sh\n",
         "The client certificate holds the closing tag \"</key>\""},
        {"closing cert tag inside", "</cert>\r\n" + key, "The client certificate holds the closing tag \"</cert>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = {};
        if (!c.body.empty()) {
            service.answer(CertUrl, c.body);
        }
        state.clientCertText = "earlier";
        state.certCreated = 1.5;
        state.certExpires = 85.5;
        log.clear();
        try {
            FetchClientCredentials(state, service.function(), steppingClock(), [&] { log.push_back("stored"); });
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
