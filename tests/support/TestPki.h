// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_TESTPKI_H
#define CORVINEL_TESTS_TESTPKI_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::test {

// Seconds since 1970 (UTC), as the certificates' fixed dates take them.
inline long long UnixSeconds(std::chrono::sys_seconds instant)
{
    return instant.time_since_epoch().count();
}

// Certificates made at test time with OpenSSL. All PEM texts use LF.
struct KeyPair {
    std::string certificatePem;
    std::string privateKeyPem; // PKCS#8 "PRIVATE KEY"; the traditional form when rsaPkcs1 was asked
};

struct IssueOptions {
    std::string commonName{};
    std::vector<std::string> dnsNames{};    // subjectAltName DNS entries
    std::vector<std::string> ipAddresses{}; // subjectAltName IP entries, e.g. "127.0.0.1", "::1"
    long notBeforeOffsetSeconds = -3600;    // relative to now
    long notAfterOffsetSeconds = 30L * 86400;
    bool serverAuth = true; // extended key usage serverAuth, else clientAuth
    bool rsaPkcs1 = false;  // write the key as "RSA PRIVATE KEY"
    int rsaBits = 2048;
    bool ecKey = false;                       // a P-256 key; with rsaPkcs1 written as "EC PRIVATE KEY"
    std::optional<long long> notBeforeUnix{}; // seconds since 1970 (UTC), instead of the offset
    std::optional<long long> notAfterUnix{};
    std::string keyPem{}; // the key to certify (as privateKeyPem gives it); empty: a new one
};

class TestCa {
public:
    explicit TestCa(const std::string& commonName);
    // Valid between two instants (seconds since 1970, UTC), for tests whose
    // clock is not the real one.
    TestCa(const std::string& commonName, long long notBeforeUnix, long long notAfterUnix);
    const std::string& certificatePem() const { return m_ca.certificatePem; }
    KeyPair issue(const IssueOptions& options) const;

private:
    TestCa(const std::string& commonName, std::optional<long long> notBeforeUnix,
           std::optional<long long> notAfterUnix);

    KeyPair m_ca;
};

// A certificate signed by its own key, with the options' name, dates and
// key; it names itself as its issuer, or the common name issuerName when one
// is given.
KeyPair SelfSigned(const IssueOptions& options, const std::string& issuerName = {});

// The SHA-256 of the DER form of the first certificate of a PEM text, as 64
// lowercase hexadecimal digits: what a provider document's
// "ca_cert_fingerprint" names after "SHA256: ".
std::string CertificateSha256(const std::string& pem);

// Writes text to a file (for CA files handed to the program under test).
void WriteFile(const std::string& path, const std::string& text);

} // namespace corvinel::test

#endif
