#ifndef CORVINEL_NET_CERTIFICATE_H
#define CORVINEL_NET_CERTIFICATE_H

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvinel {

// What a client certificate says about itself. The times are instants (UTC);
// seconds, so that far-off dates such as 9999-12-31 fit.
struct CertificateInfo {
    std::string subjectCommonName;  // UTF-8; empty when the subject has none
    std::chrono::sys_seconds notBefore;
    std::chrono::sys_seconds notAfter;
};

// The first certificate of a PEM text ("-----BEGIN CERTIFICATE-----" ...),
// or nothing when there is none or it does not parse as X.509.
std::optional<CertificateInfo> ReadCertificate(std::string_view pem);

// Whether a PEM text holds a private key that parses: PKCS#1 "RSA PRIVATE
// KEY", PKCS#8 "PRIVATE KEY", "EC PRIVATE KEY". A key that needs a password
// does not count; nobody is asked for one.
bool ReadsAsPrivateKey(std::string_view pem);

} // namespace corvinel

#endif
