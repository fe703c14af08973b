// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_CERTIFICATE_H
#define CORVINEL_CORE_CERTIFICATE_H

#include "core/LocalDateTime.h"
#include "core/RegionalSettings.h"

#include <functional>
#include <optional>
#include <string>

namespace corvinel {

// What a client certificate says about itself, as the program tells the
// user: the times in local wall-clock time.
struct CertificateFacts {
    std::string subject; // the common name, UTF-8; may be empty
    LocalDateTime notBefore;
    LocalDateTime notAfter;
    std::string issuer; // the issuer's whole name, one line (RFC 2253); may be empty
    // Its own issuer: the issuer's name is its subject's, or its own key
    // made its signature.
    bool selfIssued = false;
};

enum class IssuerRelation {
    IssuedByCa,    // signed by one of the CA text's certificates
    OtherIssuer,   // names an issuer that is none of them
    NotIssuedByCa, // names one of them but is not signed by it, or does not parse
};

// Reading certificates and keys and checking issuers, key matches and
// fingerprints takes a crypto library, which core does not know: the caller
// hands the checks in, as it hands in the clock.
struct CertificateChecks {
    // The facts of a "CERTIFICATE" block, or nothing when it does not parse.
    std::function<std::optional<CertificateFacts>(const std::string& block)> certificate;
    // Whether a private-key block parses.
    std::function<bool(const std::string& block)> privateKey;
    // How a "CERTIFICATE" block stands to the certificates of a CA text (PEM,
    // one or more); its dates are not considered.
    std::function<IssuerRelation(const std::string& block, const std::string& caText)> issuedBy;
    // Whether a private-key block holds the key of a certificate block.
    std::function<bool(const std::string& certificateBlock, const std::string& keyBlock)> keyBelongs;
    // The SHA-256 fingerprint of the first certificate of a text, as 64
    // lowercase hexadecimal digits, or nothing when there is none that parses.
    std::function<std::optional<std::string>(const std::string& text)> sha256Fingerprint;
};

// Whole days from now until notAfter, rounded down: below zero once passed.
int DaysLeft(LocalDateTime notAfter, LocalDateTime now);

// "35 days left", "1 day left", "less than a day left", "expired less than a
// day ago", "expired 1 day ago", "expired 5 days ago"; "not valid yet" before
// notBefore.
std::string DaysLeftText(const CertificateFacts& facts, LocalDateTime now);

// One line for people: "UNLIMITED, valid until 4/5/26 11:05:07, 35 days left".
std::string ValidityText(const CertificateFacts& facts, LocalDateTime now, const RegionalSettings& regional);

} // namespace corvinel

#endif
