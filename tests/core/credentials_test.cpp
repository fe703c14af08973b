// SPDX-License-Identifier: GPL-3.0-or-later
// The client certificate step on fetched bodies: the body kept byte for
// byte, the clock reading and the certificate's own expiry, the CA the fetch
// trusts, every shape of answer the service might give, and a failing fetch.
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Pem.h"
#include "support/FailureOf.h"
#include "support/TestPki.h"
#include "support/UtcCertificateChecks.h"
#include "Fetched.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace corvinel::test {
namespace {

// 2026-02-01 00:00:00 and 2026-04-05 09:05:07 UTC; the step's clock reads
// 2026-03-01 10:15:30.
constexpr long long NotBefore = 1769904000;
constexpr long long NotAfter = 1775379907;

const TestCa& ServiceCa()
{
    static const TestCa ca("Corvinel Test Service CA");
    return ca;
}

const KeyPair& Issue(bool ec, bool traditional)
{
    static std::map<std::pair<bool, bool>, KeyPair> made;
    KeyPair& pair = made[{ec, traditional}];
    if (pair.certificatePem.empty()) {
        pair = ServiceCa().issue({.commonName = "UNLIMITED",
                                  .serverAuth = false,
                                  .rsaPkcs1 = traditional,
                                  .ecKey = ec,
                                  .notBeforeUnix = NotBefore,
                                  .notAfterUnix = NotAfter});
    }
    return pair;
}

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.caCertText = ServiceCa().certificatePem();
        state.apiUri = "https://api.test";
        state.apiVersion = "3";
    }

    LocalClock clock()
    {
        return [this] {
            EXPECT_EQ(service.requests.size(), 1u) << "the clock is read after the fetch";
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
        state.certCreated = Earlier;
        state.certExpires = Earlier + std::chrono::days(84);
        log.clear();
        return FailureOf([&] {
            FetchClientCredentials(state, service.function(), clock(), UtcCertificateChecks(),
                                   [&] { log.push_back(state.clientCertText == body ? "stored" : "not stored"); });
        });
    }

    void expectUnchanged()
    {
        EXPECT_EQ(state.clientCertText, "earlier");
        EXPECT_EQ(state.certCreated, Earlier);
        EXPECT_EQ(state.certExpires, Earlier + std::chrono::days(84));
        EXPECT_TRUE(log.empty() || log == std::vector<std::string>{"clock"}) << log.size();
    }

    static constexpr const char* CertUrl = "https://api.test/3/cert";
    // The dates of a certificate fetched before.
    static constexpr LocalDateTime Earlier{std::chrono::local_days(std::chrono::year(2025) / 12 / 1)};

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

// The text with `extra` put in after its first line.
std::string InsertAfterFirstLine(const std::string& text, const std::string& extra)
{
    const std::size_t at = text.find('\n') + 1;
    return text.substr(0, at) + extra + text.substr(at);
}

TEST_F(CredentialsTest, KeepsTheBodyAsSentThenReadsTheClockAndTheExpiry)
{
    // Key first, CR LF in the key and LF in the certificate, text around.
    const KeyPair& pair = Issue(false, true);
    const std::string body = "issued\r\n" + WithCrLf(pair.privateKeyPem) + pair.certificatePem + "\xff";

    EXPECT_EQ(run(body), "");

    EXPECT_EQ(state.clientCertText, body);
    // The API host's certificate comes from the service CA fetched before.
    EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{CertUrl, ServiceCa().certificatePem()}}));
    // Once to check the certificate's dates, once for certCreated.
    EXPECT_EQ(log, (std::vector<std::string>{"clock", "stored", "clock"}));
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
    const std::string unreadableCert = "The client certificate in the service's answer cannot be read.";
    const std::string unreadableKey = "The private key in the service's answer cannot be read.";
    struct Case {
        const char* name;
        std::string body;
        std::string message;  // "" when the answer is taken
        std::string keyLabel; // the form the profile will carry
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
        // The body goes into the profile as it stands: nothing but base64 and
        // line breaks, so neither a second block nor anything a replacement
        // could read as a reference to the old block gets in.
        {"second certificate", pkcs1 + cert + cert, unreadableCert, ""},
        {"END line again after the certificate", pkcs1 + cert + "$0\n-----END CERTIFICATE-----\n", unreadableCert, ""},
        {"escapes after the key", cert + pkcs1 + "\\U\\x41\n-----END RSA PRIVATE KEY-----\n", unreadableKey, ""},
        {"blank in the certificate body", pkcs1 + InsertAfterFirstLine(cert, " \n"), unreadableCert, ""},
        // PEM headers mark an encrypted key: no password is ever asked for.
        {"encrypted PKCS#1 key",
         cert + "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,"
                "00112233445566778899AABBCCDDEEFF\n\nMIIC\n-----END RSA PRIVATE KEY-----\n",
         unreadableKey, ""},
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
        EXPECT_EQ(log, (std::vector<std::string>{"clock", "stored", "clock"}));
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

// Credentials that parse but would leave the profile worse off than before
// are refused, whatever the answer's form.
TEST_F(CredentialsTest, RefusesWorseCredentials)
{
    using namespace std::chrono;
    const auto unix = [](sys_seconds t) { return static_cast<long long>(t.time_since_epoch().count()); };
    const sys_seconds now = sys_days(2026y / March / 1) + 10h + 15min + 30s; // the step's clock
    const auto issue = [&](const TestCa& ca, sys_seconds notBefore, sys_seconds notAfter) {
        return ca.issue({.commonName = "UNLIMITED",
                         .serverAuth = false,
                         .ecKey = true,
                         .notBeforeUnix = unix(notBefore),
                         .notAfterUnix = unix(notAfter)});
    };
    static const TestCa otherCa("Corvinel Test Service CA"); // the same name, another key
    const sys_seconds later = now + days(84);
    const KeyPair good = issue(ServiceCa(), now - days(1), later);
    const KeyPair other = issue(ServiceCa(), now - days(1), later);
    const std::string expired = "The client certificate in the service's answer has expired.";
    const std::string notYet = "The client certificate in the service's answer is not valid yet.";
    const std::string withinADay = "The client certificate in the service's answer runs out within a day.";
    const std::string selfSigned =
        "The client certificate in the service's answer is self-signed, not issued by the service.";
    const auto selfSignedPair = [&](const std::string& issuerName) {
        const KeyPair k = SelfSigned({.commonName = "UNLIMITED",
                                      .serverAuth = false,
                                      .ecKey = true,
                                      .notBeforeUnix = unix(now - days(1)),
                                      .notAfterUnix = unix(later)},
                                     issuerName);
        return k.privateKeyPem + k.certificatePem;
    };
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"valid", good.privateKeyPem + good.certificatePem, ""},
        {"issued a second ago",
         [&] {
             const KeyPair k = issue(ServiceCa(), now - seconds(1), later);
             return k.privateKeyPem + k.certificatePem;
         }(),
         ""},
        {"starts within the clock leeway",
         [&] {
             const KeyPair k = issue(ServiceCa(), now + minutes(NotBeforeLeewayMinutes) - seconds(1), later);
             return k.privateKeyPem + k.certificatePem;
         }(),
         ""},
        {"starts after the clock leeway",
         [&] {
             const KeyPair k = issue(ServiceCa(), now + minutes(NotBeforeLeewayMinutes) + seconds(1), later);
             return k.privateKeyPem + k.certificatePem;
         }(),
         notYet},
        {"expired a second ago",
         [&] {
             const KeyPair k = issue(ServiceCa(), now - days(30), now - seconds(1));
             return k.privateKeyPem + k.certificatePem;
         }(),
         expired},
        {"the CA's name, another key",
         [&] {
             const KeyPair k = issue(otherCa, now - days(1), later);
             return k.privateKeyPem + k.certificatePem;
         }(),
         "The client certificate in the service's answer was not issued by the service's CA certificate."},
        // A client CA of the service's own, which the CA text does not hold.
        {"a CA of another name",
         [&] {
             static const TestCa clientCa("Corvinel Test Client CA");
             const KeyPair k = issue(clientCa, now - days(1), later);
             return k.privateKeyPem + k.certificatePem;
         }(),
         ""},
        {"another certificate's key", other.privateKeyPem + good.certificatePem,
         "The private key in the service's answer does not belong to its client certificate."},
        // Its own issuer is never the service, though an issuer the CA text
        // does not hold may be.
        {"self-signed", selfSignedPair(""), selfSigned},
        {"signed by its own key under a client CA's name", selfSignedPair("Corvinel Test Client CA"), selfSigned},
        // A profile with it would stop working before the day is out.
        {"two minutes left",
         [&] {
             const KeyPair k = issue(ServiceCa(), now - days(89), now + minutes(2));
             return k.privateKeyPem + k.certificatePem;
         }(),
         withinADay},
        {"a day left",
         [&] {
             const KeyPair k = issue(ServiceCa(), now - days(1), now + days(1));
             return k.privateKeyPem + k.certificatePem;
         }(),
         withinADay},
        {"a day and a second left",
         [&] {
             const KeyPair k = issue(ServiceCa(), now - days(1), now + days(1) + seconds(1));
             return k.privateKeyPem + k.certificatePem;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.message);
        if (c.message.empty()) {
            EXPECT_EQ(state.clientCertText, c.body);
        } else {
            expectUnchanged();
        }
    }

    // A CA text that holds no certificate issued nothing; an empty one leaves
    // nothing to check (and no profile can be made without it).
    state.caCertText = "<html>Maintenance</html>";
    EXPECT_EQ(run(good.privateKeyPem + good.certificatePem),
              "The client certificate in the service's answer was not issued by the service's CA certificate.");
    state.caCertText.clear();
    EXPECT_EQ(run(other.privateKeyPem + other.certificatePem), "");
    EXPECT_EQ(run(selfSignedPair("")), selfSigned);
}

TEST_F(CredentialsTest, OnlyOverHttps)
{
    for (const std::string apiUri : {"http://api.test", "ftp://api.test", "api.test", ""}) {
        state.apiUri = apiUri;
        service = {};
        EXPECT_EQ(
            FailureOf([&] { FetchClientCredentials(state, service.function(), clock(), UtcCertificateChecks()); }),
            "The client certificate must be fetched over https, not from \"" + apiUri + "/3/cert\".");
        EXPECT_TRUE(service.requests.empty());
    }
    state.apiUri = "HTTPS://api.test";
    service = {};
    EXPECT_EQ(FailureOf([&] { FetchClientCredentials(state, service.function(), clock(), UtcCertificateChecks()); }),
              "Unexpected response status code: 404");
}

} // namespace
} // namespace corvinel::test
