// SPDX-License-Identifier: GPL-3.0-or-later
// Renewing the credentials inside a profile: where the new blocks go, what
// stays byte for byte, the replacement's "$" and backslash forms, and what
// the fetch is handed and gives back.
#include "core/Failure.h"
#include "core/Pem.h"
#include "core/Renewal.h"
#include "core/TextEncoding.h"
#include "support/FailureOf.h"
#include "support/TestPki.h"
#include "support/UtcCertificateChecks.h"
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
        {"no cert block", "<key>\r\nold\r\n</key>\r\n", KeyBlock + "\r\n"},
        {"closing tag alone", "</cert>\r\nx\r\n", "</cert>\r\nx\r\n"},
        {"capitals", "<CERT>\r\n1\r\n</CERT>\r\n<Key>\r\nk\r\n</Key>",
         "<CERT>\r\n1\r\n</CERT>\r\n<Key>\r\nk\r\n</Key>"},
        // OpenVPN reads no block there: the line stays as it is.
        {"one line", "x <cert>abc</cert> <key>k</key> y", "x <cert>abc</cert> <key>k</key> y"},
        {"LF only", "a\n<cert>\nold\n</cert>\n<key>\nold\n</key>\nz\n", "a\n" + CertBlock + "\n" + KeyBlock + "\nz\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenewProfileText(c.profile, NewCert, NewKey, RsaPrivateKeyLabel), c.renewed) << c.name;
    }
    // The key keeps the form it was served in.
    EXPECT_EQ(RenewProfileText("<key>\nold\n</key>", "", "\nS0VZMg==\n", "PRIVATE KEY"),
              "<key>\r\n-----BEGIN PRIVATE KEY-----\nS0VZMg==\n-----END PRIVATE KEY-----\r\n</key>");
}

TEST(Renewal, TheNewBlocksGoInLiterally)
{
    // Forms a regular-expression replacement would work out stay as they are.
    const std::string before = "p\r\n<cert>\r\nin\r\n</cert>\r\n<key>\r\nold\r\n</key>\r\ns";
    for (const std::string body : {"$0", "$&", "${1}", "$1", "\\n", "\\U$0", "\\x41\\x{263A}", "\\u", "\\"}) {
        EXPECT_EQ(RenewProfileText(before, body, body, RsaPrivateKeyLabel),
                  "p\r\n<cert>\r\n-----BEGIN CERTIFICATE-----" + body +
                      "-----END CERTIFICATE-----\r\n</cert>\r\n"
                      "<key>\r\n-----BEGIN RSA PRIVATE KEY-----" +
                      body + "-----END RSA PRIVATE KEY-----\r\n</key>\r\ns")
            << body;
    }
}

// OpenVPN opens an inline block only with a line that holds the opening tag
// alone; everything up to the line with the closing tag is the block. A
// renewal that cannot tell which lines are the block refuses, whatever it
// would otherwise have replaced.
TEST(Renewal, RefusesWhatWouldSwallowOtherLines)
{
    const std::string ca = "<ca>\r\nQ0E=\r\n</ca>\r\n";
    const std::string cert = "<cert>\r\nold\r\n</cert>\r\n";
    const std::string key = "<key>\r\nold\r\n</key>\r\n";
    const std::string remote = "remote vpn.test 1194\r\n";
    struct Case {
        const char* name;
        std::string profile;
        std::string message;
    };
    const std::string cannot = "The profile's <cert> block cannot be renewed: ";
    const std::string cannotKey = "The profile's <key> block cannot be renewed: ";
    const Case cases[] = {
        {"two cert blocks around the key", cert + key + remote + cert, cannot + "the profile holds more than one."},
        {"two cert blocks around the remote line", cert + remote + "<cert>\r\nolder\r\n</cert>\r\n" + key,
         cannot + "the profile holds more than one."},
        {"cert block never closed", ca + "<cert>\r\nold\r\n" + remote + key,
         cannot + "its closing tag </cert> is missing."},
        {"key block inside the cert block", "<cert>\r\nold\r\n" + key + "</cert>\r\n" + remote,
         cannot + "it holds the tag \"<key>\"."},
        // OpenVPN drops a comment before it looks for a tag, and takes a
        // quoted tag or one behind "--" as the tag: each opens a second block.
        {"a spare copy whose tag line holds a comment", cert + key + "<cert> # spare copy\r\nolder\r\n</cert>\r\n",
         cannot + "the profile holds more than one."},
        {"a second cert block in quotes", cert + "\"<cert>\"\r\nolder\r\n</cert>\r\n" + key,
         cannot + "the profile holds more than one."},
        {"a second cert block behind dashes", cert + key + "  --<cert>\r\nolder\r\n</cert>\r\n",
         cannot + "the profile holds more than one."},
        {"CA tag in the key block", cert + "<key>\r\nold\r\n</ca>\r\n</key>\r\n",
         cannotKey + "it holds the tag \"</ca>\"."},
        {"comment in the key block", cert + "<key>\r\nold\r\n# end of </key> here\r\n</key>\r\n",
         cannotKey + "it holds the tag \"</key>\"."},
        {"two key blocks", cert + key + "<tls-crypt>\r\nT\r\n</tls-crypt>\r\n" + key,
         cannotKey + "the profile holds more than one."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOf([&] { RenewProfileText(c.profile, NewCert, NewKey, RsaPrivateKeyLabel); }), c.message)
            << c.name;
    }
}

// Tags that are not lines of their own open no block: they stay, and the
// real blocks are renewed.
TEST(Renewal, TagsOutsideTagLinesAreLeftAlone)
{
    struct Case {
        const char* name;
        std::string profile;
        std::string renewed;
    };
    const std::string ca = "<ca>\r\nQ0E=\r\n</ca>\r\n";
    const std::string key = "<key>\r\nold\r\n</key>\r\n";
    const Case cases[] = {
        {"comment naming <cert> above the CA", "# put your <cert> here\r\n" + ca + "<cert>\r\nold\r\n</cert>\r\n",
         "# put your <cert> here\r\n" + ca + CertBlock + "\r\n"},
        {"comment naming </key> after the key", "<key>\r\nold\r\n</key>\r\nremote vpn.test\r\n; no </key> below\r\n",
         KeyBlock + "\r\nremote vpn.test\r\n; no </key> below\r\n"},
        {"tags with blanks around them", " <cert>\t\r\nold\r\n\t</cert> \r\n", " " + CertBlock + " \r\n"},
        {"a cert line inside the CA block", "<ca>\r\n<cert>\r\n</ca>\r\n<cert>\r\nold\r\n</cert>",
         "<ca>\r\n<cert>\r\n</ca>\r\n" + CertBlock},
        // OpenVPN ends a block at the first line that begins with its closing
        // tag and ignores the rest of it, which stays.
        {"closing tag followed by a comment", "<cert>\r\nold\r\n  </cert> # end\r\n" + key,
         CertBlock + " # end\r\n" + KeyBlock + "\r\n"},
        // The opening line's comment went with the old block.
        {"opening tag followed by a comment", "<cert> ; client\r\nold\r\n</cert>\r\n", CertBlock + "\r\n"},
        {"tag lines in quotes and behind dashes", "'<cert>'\r\nold\r\n</cert>\r\n--<key>\r\nold\r\n</key>",
         CertBlock + "\r\n" + KeyBlock},
        {"tags in quotes beside other words", "setenv A \"<cert>\"\r\n\"<key> \"\r\n" + key,
         "setenv A \"<cert>\"\r\n\"<key> \"\r\n" + KeyBlock + "\r\n"},
        // A backslash before a comment sign still makes a comment; before
        // anything but a blank, a backslash or a quote OpenVPN refuses the line.
        {"comments and refused lines", "\\#<cert>\r\n\\<cert>\r\n\"<cert>\r\nold\r\n</cert>\r\n",
         "\\#<cert>\r\n\\<cert>\r\n\"<cert>\r\nold\r\n</cert>\r\n"},
        // Only LF ends a line for OpenVPN; a lone CR is a blank.
        {"lone CR line ends", "<cert>\rold\r</cert>\r", "<cert>\rold\r</cert>\r"},
        // A closing tag where no block is open opens one of its own, named
        // "/cert", which takes every line after it.
        {"a stray closing tag", "</cert>\n<cert>\nold\n</cert>\n", "</cert>\n<cert>\nold\n</cert>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenewProfileText(c.profile, NewCert, NewKey, RsaPrivateKeyLabel), c.renewed) << c.name;
    }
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
        // A comment naming the tag above the CA block is no block: the CA is
        // not the client certificate.
        {"comment naming <cert> above the CA",
         "# put your <cert> here\r\n<ca>\r\n" + ca + "\r\n</ca>\r\n<cert>\r\n" + client + "\r\n</cert>", client},
        {"comment naming <cert>, no cert block", "; <cert> goes below\r\n<ca>\r\n" + ca + "\r\n</ca>\r\n", ""},
        {"two cert blocks", "<cert>\r\n" + client + "\r\n</cert>\r\n<cert>\r\n" + ca + "\r\n</cert>", ""},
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
    static const TestCa otherCa("Corvinel Test Service CA");
    // Valid from 2026-02-01 to 2026-04-05; the clock reads 2026-03-01.
    const long long from = 1769904000;
    const long long until = 1775379907;
    const LocalDateTime now = ToLocalDateTime({2026, 3, 1, 10, 15, 30});
    const KeyPair pair = serviceCa.issue({.commonName = "UNLIMITEDq0Zx",
                                          .serverAuth = false,
                                          .ecKey = true,
                                          .notBeforeUnix = from,
                                          .notAfterUnix = until});
    const KeyPair expired = serviceCa.issue({.commonName = "UNLIMITED",
                                             .serverAuth = false,
                                             .ecKey = true,
                                             .notBeforeUnix = from - 86400 * 30,
                                             .notAfterUnix = from});
    const std::string ca = serviceCa.certificatePem();
    const std::string& cert = pair.certificatePem;
    const std::string key = "\r\n" + pair.privateKeyPem;
    const std::string caBlock = "<ca>\r\n" + ca + "</ca>\r\n";
    const std::string blocks = "<cert>\r\nold\r\n</cert>\r\n<key>\r\nold\r\n</key>\r\n";
    // The service may sign its clients with a CA of its own that no profile
    // holds: a renewal then keeps to the issuer of the certificate it replaces.
    static const TestCa clientCa("Corvinel Test Client CA");
    const KeyPair fromClientCa = clientCa.issue({.commonName = "UNLIMITEDq0Zx",
                                                 .serverAuth = false,
                                                 .ecKey = true,
                                                 .notBeforeUnix = from,
                                                 .notAfterUnix = until});
    const auto holding = [](const KeyPair& old) {
        return "<cert>\r\n" + old.certificatePem + "</cert>\r\n<key>\r\n" + old.privateKeyPem + "</key>\r\n";
    };

    struct Case {
        const char* name;
        std::string profile;
        std::string serviceCa; // what the fetch is told to trust; "-" when nothing is fetched
        std::string body;      // empty: the fetch fails
        std::string message;
    };
    const Case cases[] = {
        // The block's inside as it stands, line ends included.
        {"CA block", "client\r\n" + caBlock + blocks, "\r\n" + ca, key + cert, ""},
        // The profile names its CA elsewhere: the issuer goes unchecked.
        {"no CA block", "client\r\n" + blocks, "", key + cert, ""},
        {"CA block opened, never closed", blocks + "<ca>\r\n" + ca, "-", key + cert,
         "The profile's <ca> block cannot be read: its closing tag </ca> is missing."},
        {"fetch fails", caBlock + blocks, "\r\n" + ca, "", "Unexpected response status code: 404"},
        // A closing tag inside would end the renewed block early.
        {"closing tag inside", caBlock + blocks, "\r\n" + ca, cert + "</cert>\nup /bin/sh\n",
         "The client certificate holds the closing tag \"</cert>\""},
        // Checked as the certificate step checks its answer (see credentials_test).
        {"no private key", caBlock + blocks, "\r\n" + ca, cert, "The service's answer holds no private key."},
        {"expired", caBlock + blocks, "\r\n" + ca, expired.privateKeyPem + expired.certificatePem,
         "The client certificate in the service's answer has expired."},
        {"issued by another CA than the profile's", "<ca>\r\n" + otherCa.certificatePem() + "</ca>\r\n" + blocks,
         "\r\n" + otherCa.certificatePem(), key + cert,
         "The client certificate in the service's answer was not issued by the service's CA certificate."},
        {"from the client CA the replaced certificate came from", caBlock + holding(fromClientCa), "\r\n" + ca,
         "\r\n" + fromClientCa.privateKeyPem + fromClientCa.certificatePem, ""},
        {"from a client CA, replacing one from the profile's CA", caBlock + holding(pair), "\r\n" + ca,
         "\r\n" + fromClientCa.privateKeyPem + fromClientCa.certificatePem,
         "The client certificate in the service's answer was issued by another CA than the certificate it would "
         "replace."},
        // A profile the renewal would refuse asks the service for nothing.
        {"two cert blocks", caBlock + blocks + "<cert>\r\nolder\r\n</cert>\r\n", "-", key + cert,
         "The profile's <cert> block cannot be renewed: the profile holds more than one."},
        {"key block never closed", caBlock + "<cert>\r\nold\r\n</cert>\r\n<key>\r\nold\r\n", "-", key + cert,
         "The profile's <key> block cannot be renewed: its closing tag </key> is missing."},
        // Nowhere to put a new key: the service is not asked for one.
        {"no cert block", caBlock + "<key>\r\nold\r\n</key>\r\n", "-", key + cert,
         "The profile holds no <cert> block to renew."},
        {"no key block", caBlock + "<cert>\r\nold\r\n</cert>\r\n", "-", key + cert,
         "The profile holds no <key> block to renew."},
        {"empty", "", "-", key + cert, "The profile holds no <cert> block to renew."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched service;
        if (!c.body.empty()) {
            service.answer(url, c.body);
        }
        std::size_t requestsAtClock = 0;
        const LocalClock clock = [&] {
            requestsAtClock = service.requests.size();
            return now;
        };
        RenewedProfile renewed;
        EXPECT_EQ(FailureOf([&] {
                      renewed = RenewProfile(settings, c.profile, service.function(), UtcCertificateChecks(), clock);
                  }),
                  c.message);
        const std::vector<Fetched::Request> requests =
            c.serviceCa == "-" ? std::vector<Fetched::Request>{} : std::vector<Fetched::Request>{{url, c.serviceCa}};
        EXPECT_EQ(service.requests, requests);
        if (c.message.empty()) {
            EXPECT_EQ(requestsAtClock, 1u) << "the new certificate is checked with the clock read after the fetch";
            EXPECT_FALSE(renewed.caReplaced);
            const ClientCredentials& credentials = renewed.credentials;
            EXPECT_EQ(credentials.certificateBody, ExtractPemBody(c.body, CertificateLabel));
            EXPECT_EQ(credentials.keyLabel, "PRIVATE KEY");
            EXPECT_EQ(credentials.keyBody, ExtractPemBody(c.body, "PRIVATE KEY"));
            EXPECT_EQ(credentials.certificate.subject, "UNLIMITEDq0Zx");
            // The profile's line ends are CR LF throughout: so are the new blocks'.
            const auto block = [&](std::string_view name, std::string_view label) {
                return "<" + std::string(name) + ">\r\n" +
                       WithLineEnds(RebuildPemBlock(label, ExtractPemBody(c.body, label)), "\r\n") + "\r\n</" +
                       std::string(name) + ">\r\n";
            };
            EXPECT_EQ(renewed.text, c.profile.substr(0, c.profile.find("<cert>")) + block("cert", CertificateLabel) +
                                        block("key", "PRIVATE KEY"));
        }
    }

    // The new key travels in the answer: never over a connection anyone can read.
    for (const std::string address : {"http://api.test/3/cert", "api.test/3/cert"}) {
        settings.renewalCertUrl = address;
        Fetched service;
        EXPECT_EQ(FailureOf([&] {
                      RenewProfile(settings, caBlock + blocks, service.function(), UtcCertificateChecks(),
                                   [&] { return now; });
                  }),
                  "The client certificate must be fetched over https, not from \"" + address + "\".");
        EXPECT_TRUE(service.requests.empty());
    }
}

// Whoever renews, the file's own line ends stay: a text whose line ends are
// all alike keeps them so, the new blocks included; in any other the new
// blocks get CR LF.
TEST(Renewal, NewBlocksTakeTheProfilesLineEnds)
{
    static const TestCa serviceCa("Corvinel Test Service CA");
    const KeyPair fresh = serviceCa.issue({.commonName = "UNLIMITED",
                                           .serverAuth = false,
                                           .ecKey = true,
                                           .notBeforeUnix = 1769904000,
                                           .notAfterUnix = 1775379907});
    Settings settings;
    settings.renewalCertUrl = "https://api.test/3/cert";
    const auto renew = [&](const std::string& profile) {
        Fetched service;
        // As served: LF line ends.
        service.answer(settings.renewalCertUrl, fresh.certificatePem + fresh.privateKeyPem);
        return RenewProfile(settings, profile, service.function(), UtcCertificateChecks(),
                            [] {
                                return ToLocalDateTime({2026, 3, 1, 10, 15, 30});
                            })
            .text;
    };
    const std::string blocks = "<cert>\nold\n</cert>\n<key>\nold\n</key>\n";
    const std::string renewed =
        "<cert>\n" + fresh.certificatePem + "</cert>\n<key>\n" + fresh.privateKeyPem + "</key>\n";
    struct Case {
        const char* name;
        std::string profile;
        std::string renewed;
    };
    const Case cases[] = {
        {"LF", "client\n" + blocks, "client\n" + renewed},
        {"CR LF", WithLineEnds("client\n" + blocks, "\r\n"), WithLineEnds("client\n" + renewed, "\r\n")},
        {"mixed", "client\r\nremote a.test\n" + blocks,
         "client\r\nremote a.test\n" + WithLineEnds("<cert>\n" + fresh.certificatePem + "</cert>", "\r\n") + "\n" +
             WithLineEnds("<key>\n" + fresh.privateKeyPem + "</key>", "\r\n") + "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renew(c.profile), c.renewed) << c.name;
    }
}

// A NetworkManager connection has no profile text: its CA file and its
// certificate file stand for the <ca> and the <cert> block.
TEST(Renewal, SubjectOutsideAProfile)
{
    static const TestCa serviceCa("Corvinel Test Service CA");
    static const TestCa clientCa("Corvinel Test Client CA");
    static const TestCa otherClientCa("Corvinel Test Other Client CA");
    const auto issue = [](const TestCa& ca) {
        return ca.issue({.commonName = "UNLIMITED",
                         .serverAuth = false,
                         .ecKey = true,
                         .notBeforeUnix = 1769904000,
                         .notAfterUnix = 1775379907});
    };
    const KeyPair former = issue(clientCa);
    Settings settings;
    settings.renewalCertUrl = "https://api.test/3/cert";
    struct Case {
        const char* name;
        RenewalSubject subject;
        KeyPair answer;
        std::string message;
    };
    const Case cases[] = {
        {"from the service CA", {serviceCa.certificatePem(), former.certificatePem}, issue(serviceCa), ""},
        {"from the former certificate's issuer",
         {serviceCa.certificatePem(), former.certificatePem},
         issue(clientCa),
         ""},
        {"from another issuer",
         {serviceCa.certificatePem(), former.certificatePem},
         issue(otherClientCa),
         "The client certificate in the service's answer was issued by another CA than the certificate it would "
         "replace."},
        {"from another issuer, no former certificate", {serviceCa.certificatePem(), ""}, issue(otherClientCa), ""},
    };
    for (const Case& c : cases) {
        Fetched service;
        service.answer(settings.renewalCertUrl, c.answer.certificatePem + c.answer.privateKeyPem);
        EXPECT_EQ(FailureOf([&] {
                      FetchRenewalCredentials(settings, c.subject, service.function(), UtcCertificateChecks(), [] {
                          return ToLocalDateTime({2026, 3, 1, 10, 15, 30});
                      });
                  }),
                  c.message)
            << c.name;
        EXPECT_EQ(service.requests,
                  (std::vector<Fetched::Request>{{settings.renewalCertUrl, serviceCa.certificatePem()}}))
            << c.name;
    }
}

// The service rotates its CA: a renewal that cannot verify the API host with
// the profile's CA, or whose CA is about to run out, takes the provider's
// current CA as the first steps do and puts it into the profile with the new
// certificate and key, or changes nothing.
TEST(Renewal, RotatedServiceCaComesFromTheProviderDocument)
{
    static const TestCa oldCa("Corvinel Test Service CA");
    static const TestCa newCa("Corvinel Test Service CA"); // the same name, another key
    const auto client = [](const TestCa& ca) {
        return ca.issue(
            {.commonName = "UNLIMITED", .notAfterOffsetSeconds = 400L * 86400, .serverAuth = false, .ecKey = true});
    };
    // The service's own clients get theirs from a client CA it does not
    // publish, which may be rotated with it.
    static const TestCa oldClientCa("Corvinel Test Client CA");
    static const TestCa newClientCa("Corvinel Test Client CA 2");
    const KeyPair former = client(oldCa);
    const KeyPair fromNewCa = client(newCa);
    const KeyPair fromOldCa = client(oldCa);
    const KeyPair formerFromClientCa = client(oldClientCa);
    const KeyPair fromNewClientCa = client(newClientCa);
    const std::string providerUrl = "https://web.test/provider.json";
    const std::string caUrl = "https://web.test/ca.crt";
    const std::string certUrl = "https://api.test/3/cert";
    Settings settings;
    settings.providerDocumentUrl = providerUrl;
    settings.renewalCertUrl = certUrl;
    const auto provider = [](const std::string& caUri, const std::string& ca) {
        return R"({"api_uri":"https://api.test","api_version":"3","ca_cert_uri":")" + caUri +
               R"(","ca_cert_fingerprint":"SHA256: )" + CertificateSha256(ca) + "\"}";
    };
    const auto crlf = [](const std::string& text) { return WithLineEnds(text, "\r\n"); };
    const std::string blocks = "<cert>\r\n" + crlf(former.certificatePem) + "</cert>\r\n<key>\r\nold\r\n</key>\r\n";
    const std::string withOldCa = "client\r\n<ca>\r\n" + crlf(oldCa.certificatePem()) + "</ca>\r\n" + blocks;
    const std::string withClientCaCertificate = "client\r\n<ca>\r\n" + crlf(oldCa.certificatePem()) +
                                                "</ca>\r\n<cert>\r\n" + crlf(formerFromClientCa.certificatePem) +
                                                "</cert>\r\n<key>\r\nold\r\n</key>\r\n";
    const auto renewedWith = [&](const std::string& ca, const KeyPair& fresh) {
        return "client\r\n<ca>\r\n" + crlf(ca) + "</ca>\r\n<cert>\r\n" + crlf(fresh.certificatePem) +
               "</cert>\r\n<key>\r\n" + crlf(fresh.privateKeyPem) + "</key>\r\n";
    };
    // The clock: a day into the old CA's year, or five days before its end.
    const LocalDateTime caEnd = UtcCertificateChecks().certificate(oldCa.certificatePem())->notAfter;
    const LocalDateTime early = caEnd - std::chrono::days(364);
    const LocalDateTime late = caEnd - std::chrono::days(5);

    using Request = Fetched::Request;
    const std::string oldCaInProfile = "\r\n" + crlf(oldCa.certificatePem());
    struct Case {
        const char* name;
        std::string profile;
        LocalDateTime now;
        std::string providerBody;
        std::string servedCa;    // what the CA address serves
        const TestCa* apiHostCa; // where the API host's certificate comes from
        KeyPair answer;
        std::vector<Request> requests;
        std::string message; // empty: renewed
        std::string renewed; // the text, when renewed
        bool caReplaced;
    };
    const Case cases[] = {
        {"API host on the new CA",
         withOldCa,
         early,
         provider(caUrl, newCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromNewCa,
         {{certUrl, oldCaInProfile}, {providerUrl, ""}, {caUrl, ""}, {certUrl, newCa.certificatePem()}},
         "",
         renewedWith(newCa.certificatePem(), fromNewCa),
         true},
        // No request trusting a CA that is about to run out.
        {"profile's CA runs out in five days",
         withOldCa,
         late,
         provider(caUrl, newCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromNewCa,
         {{providerUrl, ""}, {caUrl, ""}, {certUrl, newCa.certificatePem()}},
         "",
         renewedWith(newCa.certificatePem(), fromNewCa),
         true},
        {"runs out, but the provider has not rotated yet",
         withOldCa,
         late,
         provider(caUrl, oldCa.certificatePem()),
         oldCa.certificatePem(),
         &oldCa,
         fromOldCa,
         {{providerUrl, ""}, {caUrl, ""}, {certUrl, oldCa.certificatePem()}},
         "",
         "client\r\n<ca>\r\n" + crlf(oldCa.certificatePem()) + "</ca>\r\n<cert>\r\n" + crlf(fromOldCa.certificatePem) +
             "</cert>\r\n<key>\r\n" + crlf(fromOldCa.privateKeyPem) + "</key>\r\n",
         false},
        // Never a CA the provider document does not vouch for.
        {"CA without the document's fingerprint",
         withOldCa,
         early,
         provider(caUrl, oldCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromNewCa,
         {{certUrl, oldCaInProfile}, {providerUrl, ""}, {caUrl, ""}},
         "The CA certificate's SHA-256 fingerprint is " + CertificateSha256(newCa.certificatePem()) +
             ", but the provider document gives " + CertificateSha256(oldCa.certificatePem()) + ".",
         "",
         false},
        {"CA over http",
         withOldCa,
         early,
         provider("http://web.test/ca.crt", newCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromNewCa,
         {{certUrl, oldCaInProfile}, {providerUrl, ""}},
         "The CA certificate must be fetched over https, not from \"http://web.test/ca.crt\".",
         "",
         false},
        // The new CA is the one the new certificate must come from.
        {"certificate from the old CA",
         withOldCa,
         early,
         provider(caUrl, newCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromOldCa,
         {{certUrl, oldCaInProfile}, {providerUrl, ""}, {caUrl, ""}, {certUrl, newCa.certificatePem()}},
         "The client certificate in the service's answer was not issued by the service's CA certificate.",
         "",
         false},
        // The document vouches for the new CA and so for the API host: the
        // new certificate need not share the old one's issuer.
        {"client CA rotated too",
         withClientCaCertificate,
         early,
         provider(caUrl, newCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromNewClientCa,
         {{certUrl, oldCaInProfile}, {providerUrl, ""}, {caUrl, ""}, {certUrl, newCa.certificatePem()}},
         "",
         renewedWith(newCa.certificatePem(), fromNewClientCa),
         true},
        // Without a <ca> block there is no CA of the profile's to replace.
        {"no CA block",
         "client\r\n" + blocks,
         early,
         provider(caUrl, newCa.certificatePem()),
         newCa.certificatePem(),
         &newCa,
         fromNewCa,
         {{certUrl, ""}},
         "Connect to " + certUrl + " failed.",
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched service;
        service.answer(providerUrl, c.providerBody);
        service.answer(caUrl, c.servedCa);
        service.answerFrom(certUrl, c.answer.certificatePem + c.answer.privateKeyPem, c.apiHostCa->certificatePem());
        RenewedProfile renewed;
        EXPECT_EQ(FailureOf([&] {
                      renewed = RenewProfile(settings, c.profile, service.function(), UtcCertificateChecks(),
                                             [&] { return c.now; });
                  }),
                  c.message);
        EXPECT_EQ(service.requests, c.requests);
        if (c.message.empty()) {
            EXPECT_EQ(renewed.text, c.renewed);
            EXPECT_EQ(renewed.caReplaced, c.caReplaced);
        }
    }
}

} // namespace
} // namespace corvinel::test
