// SPDX-License-Identifier: GPL-3.0-or-later
// Taking PEM bodies out of a credentials response and putting blocks back.
#include "core/Pem.h"

#include <gtest/gtest.h>

using namespace corvinel;

namespace {

const std::string Cert = "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
const std::string Key = "-----BEGIN RSA PRIVATE KEY-----\nS0VZ\n-----END RSA PRIVATE KEY-----\n";

TEST(Pem, ExtractsBodiesWhateverTheOrderAndLineEnds)
{
    struct Case {
        const char* name;
        std::string text;
        std::string certBody;
        std::string keyBody;
    };
    const std::string crlfCert = "-----BEGIN CERTIFICATE-----\r\nQ0VSVA==\r\n-----END CERTIFICATE-----\r\n";
    const Case cases[] = {
        {"key first", Key + Cert, "\nQ0VSVA==\n", "\nS0VZ\n"},
        {"cert first", Cert + Key, "\nQ0VSVA==\n", "\nS0VZ\n"},
        {"CR LF kept", crlfCert, "\r\nQ0VSVA==\r\n", ""},
        {"text around", "junk\n" + Cert + "tail", "\nQ0VSVA==\n", ""},
        // The first begin boundary to the last end boundary: inner boundaries stay in the body.
        {"two certificates", Cert + Key + Cert,
         "\nQ0VSVA==\n-----END CERTIFICATE-----\n" + Key + "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n", "\nS0VZ\n"},
        {"empty", "", "", ""},
        {"no block", "hello\n", "", ""},
        {"nothing between", "-----BEGIN CERTIFICATE----------END CERTIFICATE-----", "", ""},
        {"lower case", "-----begin certificate-----\nx\n-----end certificate-----", "", ""},
        {"end before begin", "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nx\n", "", ""},
        {"begin without end", "-----BEGIN CERTIFICATE-----\nx\n", "", ""},
        // An end boundary that shares bytes with the begin boundary does not count.
        {"boundaries overlap", "-----BEGIN CERTIFICATE-----END CERTIFICATE-----", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractPemBody(c.text, CertificateLabel), c.certBody) << c.name;
        EXPECT_EQ(ExtractPemBody(c.text, RsaPrivateKeyLabel), c.keyBody) << c.name;
    }
}

TEST(Pem, RebuiltBlockEqualsTheBlockAsItStood)
{
    const std::string text = "junk\r\n" + Key + Cert;
    EXPECT_EQ(RebuildPemBlock(CertificateLabel, ExtractPemBody(text, CertificateLabel)),
              Cert.substr(0, Cert.size() - 1));
    EXPECT_EQ(RebuildPemBlock(RsaPrivateKeyLabel, ExtractPemBody(text, RsaPrivateKeyLabel)),
              Key.substr(0, Key.size() - 1));
    EXPECT_EQ(RebuildPemBlock(CertificateLabel, ""), "-----BEGIN CERTIFICATE----------END CERTIFICATE-----");
}

} // namespace
