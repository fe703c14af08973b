// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_PEM_H
#define CORVINEL_CORE_PEM_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a body holds nothing but base64 characters and line breaks, as a
// block's body that goes into a profile as it stands must.
bool IsBase64Lines(std::string_view body);

// The "CERTIFICATE" blocks of a text that holds nothing else: each from its
// begin boundary to the line break after its end boundary (when there is
// one), its body base64 lines, with only blanks and line breaks before,
// between and after them. Nothing when the text holds anything else; an
// empty list when it holds no block at all.
std::optional<std::vector<std::string_view>> CertificateBlocksOnly(std::string_view text);

// Whether the text holds the begin boundary of the label.
bool HasPemBegin(std::string_view text, std::string_view label);
// The first of PrivateKeyLabels whose begin boundary the text holds;
// "RSA PRIVATE KEY" when it holds none.
std::string_view PrivateKeyLabelOf(std::string_view text);

} // namespace corvinel

#endif
