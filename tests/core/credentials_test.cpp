// The client certificate step on fetched bodies: the body kept byte for
// byte, the clock reading and the certificate's own expiry, the CA the fetch
// trusts, every shape of answer the service might give, and a failing fetch.
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Pem.h"
#include "support/FailureOf.h"
#include "support/TestPki.h"
#include "support/UtcPemReader.h"
#include "Fetched.h"

#include <gtest/gtest.h>

#include <map>

namespace corvinel::test {
namespace {

// 2026-04-05 09:05:07 UTC.
constexpr long long NotAfter = 1775379907;

const KeyPair& Issue(bool ec, bool traditional)
{
    static const TestCa ca("Corvinel Test Service CA");
    static std::map<std::pair<bool, bool>, KeyPair> made;
    KeyPair& pair = made[{ec, traditional}];
    if (pair.certificatePem.empty()) {
        pair = ca.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = traditional, .ecKey = ec,
                         .notAfterUnix = NotAfter});
    }
    return pair;
}

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.caCertText = ServiceCa;
        state.apiUri = "https://api.test";
        state.apiVersion = "3";
    }

    LocalClock clock()
    {
        return [this] {
            log.push_back("clock");
            return ToLocalDateTime({2026, 3, 1, 10, 15, 30});
        };
    }

    // Runs the step on an earlier state; its message, or "" when it succeeds.
    // An empty body stands for a failing fetch.
    std::string run(const std::string& body, bool fetchFails = false)
    {
        service = {};
        if (!fetchFails) {
            service.answer(CertUrl, body);
        }
        state.clientCertText = "earlier";
        state.certCreated = 1.5;
        state.certExpires = 85.5;
        log.clear();
        return FailureOf([&] {
            FetchClientCredentials(state, service.function(), clock(), UtcPemReader(), [&] {
                log.push_back(state.clientCertText == body ? "stored" : "not stored");
            });
        });
    }

    void expectUnchanged()
    {
        EXPECT_EQ(state.clientCertText, "earlier");
        EXPECT_EQ(state.certCreated, 1.5);
        EXPECT_EQ(state.certExpires, 85.5);
        EXPECT_TRUE(log.empty());
    }

    static constexpr const char* ServiceCa = "-----BEGIN CERTIFICATE-----\nU0VSVklDRQ==\n-----END CERTIFICATE-----\n";
    static constexpr const char* CertUrl = "https://api.test/3/cert";

    Fetched service;
    ConversionState state;
    std::vector<std::string> log;
};

std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

TEST_F(CredentialsTest, KeepsTheBodyAsSentThenReadsTheClockAndTheExpiry)
{
    // Key first, CR LF in the key and LF in the certificate, text around.
    const KeyPair& pair = Issue(false, true);
    const std::string body = "issued\r\n" + WithCrLf(pair.privateKeyPem) + pair.certificatePem + "\xff";

    EXPECT_EQ(run(body), "");

    EXPECT_EQ(state.clientCertText, body);
    // The API host's certificate comes from the service CA fetched before.
    EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{CertUrl, ServiceCa}}));
    EXPECT_EQ(log, (std::vector<std::string>{"stored", "clock"}));
    EXPECT_EQ(state.certCreated, ToLocalDateTime({2026, 3, 1, 10, 15, 30}));
    // The certificate's own notAfter, not a fixed lifetime from the clock.
    EXPECT_EQ(state.certExpires, ToLocalDateTime({2026, 4, 5, 9, 5, 7}));
}

TEST_F(CredentialsTest, AnswerShapes)
{
    const std::string cert = Issue(false, true).certificatePem;
    const std::string pkcs1 = Issue(false, true).privateKeyPem;
    const std::string noCert = "The service's answer holds no client certificate.";
    const std::string noKey = "The service's answer holds no private key.";
    const std::string notDer = "aGVsbG8gd29ybGQ=\n";
    struct Case {
        const char* name;
        std::string body;
        std::string message;   // "" when the answer is taken
        std::string keyLabel;  // the form the profile will carry
    };
    const Case cases[] = {
        {"certificate then PKCS#1 key", cert + pkcs1, "", "RSA PRIVATE KEY"},
        {"PKCS#1 key then certificate", pkcs1 + cert, "", "RSA PRIVATE KEY"},
        {"PKCS#8 key", Issue(false, false).privateKeyPem + Issue(false, false).certificatePem, "", "PRIVATE KEY"},
        {"EC key", Issue(true, true).certificatePem + Issue(true, true).privateKeyPem, "", "EC PRIVATE KEY"},
        {"PKCS#8 EC key", Issue(true, false).privateKeyPem + Issue(true, false).certificatePem, "", "PRIVATE KEY"},
        {"no key", cert, noKey, ""},
        {"no certificate", pkcs1, noCert, ""},
        {"empty answer", "", noCert, ""},
        {"HTML page", "<!DOCTYPE html>\n<html><body><h1>Down for maintenance</h1></body></html>\n", noCert, ""},
        {"empty bodies",
         "-----BEGIN RSA PRIVATE KEY----------END RSA PRIVATE KEY-----\n"
         "-----BEGIN CERTIFICATE----------END CERTIFICATE-----\n",
         noCert, ""},
        {"empty key body", cert + "-----BEGIN PRIVATE KEY-----\n\n-----END PRIVATE KEY-----\n", noKey, ""},
        {"certificate body not DER", pkcs1 + "-----BEGIN CERTIFICATE-----\n" + notDer + "-----END CERTIFICATE-----\n",
         "The client certificate in the service's answer cannot be read.", ""},
        {"key body not DER", cert + "-----BEGIN RSA PRIVATE KEY-----\n" + notDer + "-----END RSA PRIVATE KEY-----\n",
         "The private key in the service's answer cannot be read.", ""},
        {"two key forms", cert + pkcs1 + Issue(false, false).privateKeyPem,
         "The service's answer holds more than one private key.", ""},
        // A key behind a password cannot go into a profile that starts unattended.
        {"encrypted key", cert + "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIC\n-----END ENCRYPTED PRIVATE KEY-----\n",
         noKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.message);
        if (!c.message.empty()) {
            expectUnchanged();
            continue;
        }
        EXPECT_EQ(state.clientCertText, c.body);
        EXPECT_EQ(log, (std::vector<std::string>{"stored", "clock"}));
        EXPECT_EQ(state.certExpires, ToLocalDateTime({2026, 4, 5, 9, 5, 7}));
        EXPECT_EQ(PrivateKeyLabelOf(state.clientCertText), c.keyLabel);
    }
}

TEST_F(CredentialsTest, FailingFetchChangesNothing)
{
    struct Case {
        const char* name;
        std::string body;
        bool fetchFails;
        std::string message;
    };
    const std::string key = Issue(false, true).privateKeyPem;
    const Case cases[] = {
        {"fetch fails", "", true, "Unexpected response status code: 404"},
        // Closing tags inside would end the profile's blocks early.
        {"closing key tag inside", key + "</key>\nup /bin/sh\n", false,
         "The client certificate holds the closing tag \"</key>\""},
        {"closing cert tag inside", "</cert>\r\n" + key, false,
         "The client certificate holds the closing tag \"</cert>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body, c.fetchFails), c.message);
        expectUnchanged();
    }
}

} // namespace
} // namespace corvinel::test
