// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CERTIFICATE_CERTIFICATE_H
#define CORVINEL_CERTIFICATE_CERTIFICATE_H

#include "core/Certificate.h"
#include "core/LocalDateTime.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvinel {

// The facts of the first certificate of a PEM text ("-----BEGIN
// CERTIFICATE-----" ...), its times through `wallClock`, or nothing when
// there is none or it does not parse as X.509.
std::optional<CertificateFacts> ReadCertificate(std::string_view pem, WallClockOf wallClock);

// Whether a PEM text holds a private key that parses: PKCS#1 "RSA PRIVATE
// KEY", PKCS#8 "PRIVATE KEY", "EC PRIVATE KEY". A key that needs a password
// does not count; nobody is asked for one.
bool ReadsAsPrivateKey(std::string_view pem);

// How the first certificate of a PEM text stands to a CA text (PEM, one or
// more certificates taken as trust anchors), checked as a TLS peer checks
// it: the issuer's name and signature. Dates are left out; the caller checks
// them against its own clock. A certificate that names one of them but
// fails its signature is NotIssuedByCa, never another issuer's.
IssuerRelation CheckIssuer(std::string_view certificatePem, std::string_view caPem);

// Whether the private key of a PEM text belongs to the public key of the
// first certificate of another.
bool KeyBelongsToCertificate(std::string_view certificatePem, std::string_view keyPem);

// The SHA-256 of the DER form of the first certificate of a PEM text, as 64
// lowercase hexadecimal digits; nothing when there is none that parses.
std::optional<std::string> Sha256Fingerprint(std::string_view pem);

// The functions above as pointers: the network module hands out its own
// copies, loaded with OpenSSL on first use; programs that link this library
// take LinkedCertificateFunctions.
struct CertificateFunctions {
    decltype(&ReadCertificate) readCertificate = nullptr;
    decltype(&ReadsAsPrivateKey) readsAsPrivateKey = nullptr;
    decltype(&CheckIssuer) checkIssuer = nullptr;
    decltype(&KeyBelongsToCertificate) keyBelongsToCertificate = nullptr;
    decltype(&Sha256Fingerprint) sha256Fingerprint = nullptr;
};

inline CertificateFunctions LinkedCertificateFunctions()
{
    return {&ReadCertificate, &ReadsAsPrivateKey, &CheckIssuer, &KeyBelongsToCertificate, &Sha256Fingerprint};
}

} // namespace corvinel

#endif
