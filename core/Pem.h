#ifndef CORVINEL_CORE_PEM_H
#define CORVINEL_CORE_PEM_H

#include <string>
#include <string_view>

namespace corvinel {

inline constexpr std::string_view CertificateLabel = "CERTIFICATE";
inline constexpr std::string_view RsaPrivateKeyLabel = "RSA PRIVATE KEY";
// The private-key forms the service may hand out: PKCS#1, PKCS#8, SEC 1.
inline constexpr std::string_view PrivateKeyLabels[] = {RsaPrivateKeyLabel, "PRIVATE KEY", "EC PRIVATE KEY"};

// The bytes between the first begin boundary of the label and the last end
// boundary after it; empty when there is no such pair.
std::string ExtractPemBody(std::string_view text, std::string_view label);
// Begin boundary, body, end boundary, with nothing added between them.
std::string RebuildPemBlock(std::string_view label, std::string_view body);

// Whether the text holds the begin boundary of the label.
bool HasPemBegin(std::string_view text, std::string_view label);
// The first of PrivateKeyLabels whose begin boundary the text holds;
// "RSA PRIVATE KEY" when it holds none.
std::string_view PrivateKeyLabelOf(std::string_view text);

} // namespace corvinel

#endif
