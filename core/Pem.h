#ifndef CORVINEL_CORE_PEM_H
#define CORVINEL_CORE_PEM_H

#include <string>
#include <string_view>

namespace corvinel {

inline constexpr std::string_view CertificateLabel = "CERTIFICATE";
inline constexpr std::string_view RsaPrivateKeyLabel = "RSA PRIVATE KEY";

// The bytes between the first begin boundary of the label and the last end
// boundary after it; empty when there is no such pair.
std::string ExtractPemBody(std::string_view text, std::string_view label);
// Begin boundary, body, end boundary, with nothing added between them.
std::string RebuildPemBlock(std::string_view label, std::string_view body);

} // namespace corvinel

#endif
