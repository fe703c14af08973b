// SPDX-License-Identifier: GPL-3.0-or-later
// Reading client certificates and private keys as the service hands them out.
#include "certificate/Certificate.h"

#include "support/TestPki.h"
#include "support/UtcCertificateChecks.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <memory>

using namespace corvinel;
using namespace corvinel::test;
using namespace std::chrono;

namespace {

const TestCa& Ca()
{
    static const TestCa ca("Corvinel Test Service CA");
    return ca;
}

// The key as PKCS#8 encrypted with a password.
std::string EncryptedKey(const std::string& pem)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                       &BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    char password[] = "secret";
    EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_128_cbc(), password, 6, nullptr, nullptr), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

TEST(Certificate, ReadsSubjectAndValidity)
{
    const sys_seconds issued = sys_days(2026y / March / 1) + 9h + 5min + 7s;
    const sys_seconds expires = sys_days(2026y / April / 5) + 9h + 5min + 7s;
    const sys_seconds farOff = sys_days(9999y / December / 31) + 23h + 59min + 59s;
    struct Case {
        const char* name;
        IssueOptions options;
        std::string subject;
        sys_seconds notAfter;
    };
    const Case cases[] = {
        {"RSA",
         {.commonName = "UNLIMITEDx7Kq",
          .serverAuth = false,
          .notBeforeUnix = UnixSeconds(issued),
          .notAfterUnix = UnixSeconds(expires)},
         "UNLIMITEDx7Kq",
         expires},
        {"EC",
         {.commonName = "LIMITED",
          .serverAuth = false,
          .ecKey = true,
          .notBeforeUnix = UnixSeconds(issued),
          .notAfterUnix = UnixSeconds(expires)},
         "LIMITED",
         expires},
        // Past 2049 the dates are GeneralizedTime.
        {"no expiry date",
         {.commonName = "UNLIMITED",
          .serverAuth = false,
          .notBeforeUnix = UnixSeconds(issued),
          .notAfterUnix = UnixSeconds(farOff)},
         "UNLIMITED",
         farOff},
        {"non-ASCII name",
         {.commonName = "Zürich ☂",
          .serverAuth = false,
          .notBeforeUnix = UnixSeconds(issued),
          .notAfterUnix = UnixSeconds(expires)},
         "Zürich ☂",
         expires},
        {"no common name",
         {.serverAuth = false, .notBeforeUnix = UnixSeconds(issued), .notAfterUnix = UnixSeconds(expires)},
         "",
         expires},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyPair pair = Ca().issue(c.options);
        const std::string& pem = pair.certificatePem;
        const std::string forms[] = {pem, WithCrLf(pem), "junk\n" + pem};
        for (const std::string& form : forms) {
            const std::optional<CertificateFacts> facts = ReadCertificate(form, &UtcWallClock);
            ASSERT_TRUE(facts.has_value()) << form;
            EXPECT_EQ(facts->subject, c.subject);
            EXPECT_EQ(facts->notBefore, UtcWallClock(issued));
            EXPECT_EQ(facts->notAfter, UtcWallClock(c.notAfter));
        }
    }
}

TEST(Certificate, TellsWhatParses)
{
    const KeyPair rsa = Ca().issue({.commonName = "UNLIMITED", .serverAuth = false});
    const KeyPair rsaPkcs1 = Ca().issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true});
    const KeyPair ec = Ca().issue({.commonName = "UNLIMITED", .serverAuth = false, .ecKey = true});
    const KeyPair ecTraditional =
        Ca().issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true, .ecKey = true});
    ASSERT_EQ(rsa.privateKeyPem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    ASSERT_EQ(rsaPkcs1.privateKeyPem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    ASSERT_EQ(ecTraditional.privateKeyPem.rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);

    struct Case {
        const char* name;
        std::string pem;
        bool certificate;
        bool key;
    };
    const std::string notDer = "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n";
    const std::string keyNotDer = "-----BEGIN PRIVATE KEY-----\naGVsbG8gd29ybGQ=\n-----END PRIVATE KEY-----\n";
    std::string cut = rsa.certificatePem;
    cut.erase(cut.size() / 2, 20);
    const Case cases[] = {
        {"certificate", rsa.certificatePem, true, false},
        {"PKCS#8 RSA key", rsa.privateKeyPem, false, true},
        {"PKCS#1 RSA key", rsaPkcs1.privateKeyPem, false, true},
        {"PKCS#8 EC key", ec.privateKeyPem, false, true},
        {"EC key", ecTraditional.privateKeyPem, false, true},
        {"key with CR LF", WithCrLf(rsaPkcs1.privateKeyPem), false, true},
        {"encrypted key", EncryptedKey(rsa.privateKeyPem), false, false},
        {"certificate not DER", notDer, false, false},
        {"key not DER", keyNotDer, false, false},
        {"certificate cut short", cut, false, false},
        {"boundaries alone", "-----BEGIN CERTIFICATE----------END CERTIFICATE-----", false, false},
        {"HTML page", "<html><body>Down for maintenance</body></html>\n", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadCertificate(c.pem, &UtcWallClock).has_value(), c.certificate) << c.name;
        EXPECT_EQ(ReadsAsPrivateKey(c.pem), c.key) << c.name;
        // A failed read must leave nothing behind for the next TLS handshake.
        EXPECT_EQ(ERR_peek_error(), 0ul) << c.name;
    }
}

TEST(Certificate, IssuerKeyAndFingerprint)
{
    static const TestCa sameName("Corvinel Test Service CA"); // another key under the same name
    static const TestCa other("Corvinel Test Other CA");
    const KeyPair rsa = Ca().issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true});
    const KeyPair ec = Ca().issue({.commonName = "UNLIMITED", .serverAuth = false, .ecKey = true});
    const KeyPair expired = Ca().issue({.commonName = "UNLIMITED",
                                        .notBeforeOffsetSeconds = -7200,
                                        .notAfterOffsetSeconds = -3600,
                                        .serverAuth = false});
    const KeyPair fromSameName = sameName.issue({.commonName = "UNLIMITED", .serverAuth = false});
    const KeyPair fromOther = other.issue({.commonName = "UNLIMITED", .serverAuth = false});
    // The issuer's whole name, for telling issuers apart.
    const std::string otherIssuer = ReadCertificate(fromOther.certificatePem, &UtcWallClock)->issuer;
    EXPECT_NE(otherIssuer.find("CN=Corvinel Test Other CA"), std::string::npos);
    EXPECT_NE(otherIssuer, ReadCertificate(rsa.certificatePem, &UtcWallClock)->issuer);
    // Its own issuer by name, or by a signature its own key made.
    const std::pair<std::string, bool> selfIssued[] = {
        {rsa.certificatePem, false},
        {fromOther.certificatePem, false},
        {Ca().certificatePem(), true},
        {SelfSigned({.commonName = "UNLIMITED", .serverAuth = false, .ecKey = true}).certificatePem, true},
        {SelfSigned({.commonName = "UNLIMITED", .serverAuth = false, .ecKey = true}, "Corvinel Test Other CA")
             .certificatePem,
         true},
    };
    for (const auto& [pem, expected] : selfIssued) {
        EXPECT_EQ(ReadCertificate(pem, &UtcWallClock)->selfIssued, expected) << pem;
        EXPECT_EQ(ERR_peek_error(), 0ul);
    }
    const std::string ca = Ca().certificatePem();

    struct Issued {
        const char* name;
        std::string certificate;
        std::string caText;
        IssuerRelation expected;
    };
    const Issued issued[] = {
        {"RSA", rsa.certificatePem, ca, IssuerRelation::IssuedByCa},
        {"EC, CA with CR LF", ec.certificatePem, WithCrLf(ca), IssuerRelation::IssuedByCa},
        // Dates are the caller's to judge.
        {"expired", expired.certificatePem, ca, IssuerRelation::IssuedByCa},
        {"CA among others", rsa.certificatePem, other.certificatePem() + "junk\n" + ca, IssuerRelation::IssuedByCa},
        // The name is the CA's, the signature is not: never taken.
        {"same CA name, another key", fromSameName.certificatePem, ca, IssuerRelation::NotIssuedByCa},
        // A CA the text does not hold, such as a client CA of the service's own.
        {"another CA", rsa.certificatePem, other.certificatePem(), IssuerRelation::OtherIssuer},
        {"another CA's certificate", fromOther.certificatePem, ca, IssuerRelation::OtherIssuer},
        {"the certificate as its own CA", rsa.certificatePem, rsa.certificatePem, IssuerRelation::OtherIssuer},
        {"no CA", rsa.certificatePem, "", IssuerRelation::NotIssuedByCa},
        {"CA text not PEM", rsa.certificatePem, "<html></html>", IssuerRelation::NotIssuedByCa},
        {"no certificate", "", ca, IssuerRelation::NotIssuedByCa},
    };
    for (const Issued& c : issued) {
        EXPECT_EQ(CheckIssuer(c.certificate, c.caText), c.expected) << c.name;
        EXPECT_EQ(ERR_peek_error(), 0ul) << c.name;
    }

    struct Belongs {
        const char* name;
        std::string certificate;
        std::string key;
        bool belongs;
    };
    const Belongs belongs[] = {
        {"RSA, PKCS#1", rsa.certificatePem, rsa.privateKeyPem, true},
        {"EC, CR LF", ec.certificatePem, WithCrLf(ec.privateKeyPem), true},
        {"another RSA key", rsa.certificatePem, expired.privateKeyPem, false},
        {"an EC key for an RSA certificate", rsa.certificatePem, ec.privateKeyPem, false},
        {"encrypted key", rsa.certificatePem, EncryptedKey(rsa.privateKeyPem), false},
        {"no key", rsa.certificatePem, "", false},
        {"no certificate", "", rsa.privateKeyPem, false},
    };
    for (const Belongs& c : belongs) {
        EXPECT_EQ(KeyBelongsToCertificate(c.certificate, c.key), c.belongs) << c.name;
        EXPECT_EQ(ERR_peek_error(), 0ul) << c.name;
    }

    // Over the DER form, so the PEM's line ends do not matter; the first
    // certificate of a text counts.
    const std::string fingerprint = CertificateSha256(ca);
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(Sha256Fingerprint(ca), fingerprint);
    EXPECT_EQ(Sha256Fingerprint("text\r\n" + WithCrLf(ca) + other.certificatePem()), fingerprint);
    EXPECT_EQ(Sha256Fingerprint(other.certificatePem()), CertificateSha256(other.certificatePem()));
    EXPECT_NE(Sha256Fingerprint(other.certificatePem()), fingerprint);
    EXPECT_EQ(Sha256Fingerprint("-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n"), std::nullopt);
    EXPECT_EQ(Sha256Fingerprint(""), std::nullopt);
    EXPECT_EQ(ERR_peek_error(), 0ul);
}

} // namespace
