// Renewing the credentials inside a profile: where the new blocks go, what
// stays byte for byte, the replacement's "$" and backslash forms, and what
// the fetch is handed and gives back.
#include "core/Failure.h"
#include "core/Pem.h"
#include "core/Renewal.h"
#include "support/FailureOf.h"
#include "support/TestPki.h"
#include "support/UtcPemReader.h"
#include "Fetched.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace corvinel::test {
namespace {

const std::string NewCert = "\nTkVX\n";
const std::string NewKey = "\nS0VZMg==\n";
const std::string CertBlock = "<cert>\r\n-----BEGIN CERTIFICATE-----\nTkVX\n-----END CERTIFICATE-----\r\n</cert>";
const std::string KeyBlock =
    "<key>\r\n-----BEGIN RSA PRIVATE KEY-----\nS0VZMg==\n-----END RSA PRIVATE KEY-----\r\n</key>";

TEST(Renewal, RenderedProfileGetsNewBlocksAndKeepsEveryOtherByte)
{
    std::ifstream in(CORVINEL_TEST_DATA_DIR "/profile/linux.ovpn", std::ios::binary);
    const std::string profile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t certAt = profile.find("<cert>");
    const std::size_t keyEnd = profile.rfind("</key>") + 6;
    ASSERT_NE(certAt, std::string::npos);

    const std::string renewed = RenewProfileText(profile, NewCert, NewKey, RsaPrivateKeyLabel);
    // Header dates, options, the CA block and the hook lines stay as they were.
    EXPECT_EQ(renewed, profile.substr(0, certAt) + CertBlock + "\r\n" + KeyBlock + profile.substr(keyEnd));
    // A renewed profile can be renewed again.
    EXPECT_EQ(RenewProfileText(renewed, "\nX\n", "\nY\n", RsaPrivateKeyLabel),
              RenewProfileText(profile, "\nX\n", "\nY\n", RsaPrivateKeyLabel));
}

TEST(Renewal, WhereTheBlocksGo)
{
    struct Case {
        const char* name;
        std::string profile;
        std::string renewed;
    };
    const Case cases[] = {
        {"no key block", "a\r\n<cert>\r\nold\r\n</cert>\r\nz", "a\r\n" + CertBlock + "\r\nz"},
        {"no cert block", "<key>old</key>\r\n", KeyBlock + "\r\n"},
        {"cert opened, never closed", "<cert>\r\nold\r\n<key>\r\nk\r\n</key>", "<cert>\r\nold\r\n" + KeyBlock},
        {"closing tag before opening tag", "</cert>x<cert>", "</cert>x<cert>"},
        {"two cert blocks, key between", "h\r\n<cert>1</cert>\r\n<key>k</key>\r\n<cert>2</cert>\r\nt",
         "h\r\n" + CertBlock + "\r\nt"},
        {"capitals", "<CERT>1</CERT>\r\n<Key>k</Key>", "<CERT>1</CERT>\r\n<Key>k</Key>"},
        {"one line", "x <cert>abc</cert> <key>k</key> y", "x " + CertBlock + " " + KeyBlock + " y"},
        {"LF only", "a\n<cert>\nold\n</cert>\n<key>\nold\n</key>\nz\n", "a\n" + CertBlock + "\n" + KeyBlock + "\nz\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenewProfileText(c.profile, NewCert, NewKey, RsaPrivateKeyLabel), c.renewed) << c.name;
    }
    // The key keeps the form it was served in.
    EXPECT_EQ(RenewProfileText("<key>old</key>", "", "\nS0VZMg==\n", "PRIVATE KEY"),
              "<key>\r\n-----BEGIN PRIVATE KEY-----\nS0VZMg==\n-----END PRIVATE KEY-----\r\n</key>");
}

TEST(Renewal, DollarAndBackslashFormsInTheNewBlock)
{
    // The certificate body is the part of the replacement under test; the
    // profile's old block is "<cert>in</cert>".
    struct Case {
        std::string body;
        std::string written;
    };
    const Case cases[] = {
        {"$0", "<cert>in</cert>"},
        {"$&", "<cert>in</cert>"},
        {"${0}", "<cert>in</cert>"},
        {"${&}", "<cert>in</cert>"},
        {"$1", "in"},
        {"${1}", "in"},
        {"[$2]", "[$]"},
        {"[$29x]", "[$x]"},
        {"${2}", "$"},
        {"$x", "$x"},
        {"${x}", "${x}"},
        {"$$1", "$in"},
        {"a$", "a$"},
        {"\\n", "\r\n"},
        {"\\t\\r\\f\\a\\e", "\t\r\f\a\x1b"},
        {"\\x41\\x{263A}\\x{41}b", "A\xe2\x98\xba" "Ab"},
        {"\\lAB\\uab", "aBAb"},
        {"\\LAB\\U$1", "aBIN"},
        {"\\u$1", "In"},
        {"\\U$0", "<CERT>IN</CERT>"},
        {"\\q\\\\\\$1", "q\\$1"},
    };
    const std::string before = "p\r\n";
    const std::string after = "\r\ns";
    for (const Case& c : cases) {
        const std::string block =
            "<cert>\r\n-----BEGIN CERTIFICATE-----" + c.written + "-----END CERTIFICATE-----\r\n</cert>";
        EXPECT_EQ(RenewProfileText(before + "<cert>in</cert>" + after, c.body, "", RsaPrivateKeyLabel),
                  before + block + after)
            << c.body;
    }
    // In the key step the groups refer to the old key block.
    EXPECT_EQ(RenewProfileText("<key>old</key>", "", "$1", RsaPrivateKeyLabel),
              "<key>\r\n-----BEGIN RSA PRIVATE KEY-----old-----END RSA PRIVATE KEY-----\r\n</key>");
}

TEST(Renewal, CertificateBlockOfAProfile)
{
    const std::string ca = "-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----";
    const std::string client = "-----BEGIN CERTIFICATE-----\r\nQ0VSVA==\r\n-----END CERTIFICATE-----";
    struct Case {
        const char* name;
        std::string profile;
        std::string block;
    };
    const Case cases[] = {
        // The CA block comes first and holds a certificate too.
        {"CA block first", "<ca>\r\n" + ca + "\r\n</ca>\r\n<cert>\r\n" + client + "\r\n</cert>\r\n<key>k</key>",
         client},
        {"no cert block", "<ca>\r\n" + ca + "\r\n</ca>\r\n", ""},
        {"cert block without a certificate", "<ca>\r\n" + ca + "\r\n</ca>\r\n<cert>\r\n</cert>", ""},
        {"boundaries alone", "<cert>-----BEGIN CERTIFICATE----------END CERTIFICATE-----</cert>", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileCertificateBlock(c.profile), c.block) << c.name;
    }
}

TEST(Renewal, FetchTrustsTheProfilesCaAndChecksTheAnswer)
{
    const std::string url = "https://api.test/3/cert";
    Settings settings;
    settings.renewalCertUrl = url;
    static const TestCa serviceCa("Corvinel Test Service CA");
    const KeyPair pair = serviceCa.issue({.commonName = "UNLIMITEDq0Zx", .serverAuth = false, .ecKey = true});
    const std::string ca = serviceCa.certificatePem();
    const std::string& cert = pair.certificatePem;
    const std::string key = "\r\n" + pair.privateKeyPem;

    struct Case {
        const char* name;
        std::string profile;
        std::string serviceCa;  // what the fetch is told to trust
        std::string body;       // empty: the fetch fails
        std::string message;
    };
    const Case cases[] = {
        // The block's inside as it stands, line ends included.
        {"CA block", "client\r\n<ca>\r\n" + ca + "</ca>\r\n<cert>\r\nold\r\n</cert>", "\r\n" + ca, key + cert, ""},
        {"no CA block", "client\r\n<cert>\r\nold\r\n</cert>", "", key + cert, ""},
        {"CA block opened, never closed", "<ca>\r\n" + ca, "", key + cert, ""},
        {"fetch fails", "<ca>x</ca>", "x", "", "Unexpected response status code: 404"},
        // A closing tag inside would end the renewed block early.
        {"closing tag inside", "<ca>x</ca>", "x", cert + "</cert>\nup /bin/sh\n",
         "The client certificate holds the closing tag \"</cert>\""},
        // Checked as the certificate step checks its answer (see credentials_test).
        {"no private key", "<ca>x</ca>", "x", cert, "The service's answer holds no private key."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched service;
        if (!c.body.empty()) {
            service.answer(url, c.body);
        }
        ClientCredentials credentials;
        EXPECT_EQ(FailureOf([&] {
                      credentials = FetchRenewalCredentials(settings, c.profile, service.function(), UtcPemReader());
                  }),
                  c.message);
        EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{url, c.serviceCa}}));
        if (c.message.empty()) {
            EXPECT_EQ(credentials.certificateBody, ExtractPemBody(cert, CertificateLabel));
            EXPECT_EQ(credentials.keyLabel, "PRIVATE KEY");
            EXPECT_EQ(credentials.keyBody, ExtractPemBody(pair.privateKeyPem, "PRIVATE KEY"));
            EXPECT_EQ(credentials.certificate.subject, "UNLIMITEDq0Zx");
        }
    }
}

} // namespace
} // namespace corvinel::test
