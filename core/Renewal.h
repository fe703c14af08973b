// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_RENEWAL_H
#define CORVINEL_CORE_RENEWAL_H

#include "core/Certificate.h"
#include "core/Credentials.h"
#include "core/Fetch.h"
#include "core/Settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvinel {

// What a renewal needs to know of the credentials it replaces.
struct RenewalSubject {
    // The service's own CA certificate (PEM): the API host's certificate and
    // the new client certificate must come from it. None when the profile
    // names its CA some other way (a "ca" file), which a renewal does not
    // read: the fetch then trusts only the authorities the user set up, and
    // the issuer goes unchecked.
    std::optional<std::string> serviceCa;
    // The certificate being replaced (PEM), whose issuer a new certificate
    // from outside serviceCa must share; empty or unreadable when unknown.
    std::string formerCertificate;
};

// A profile's renewal subject: the service CA its <ca> block holds, and the
// certificate in its <cert> block. Throws Failure ("The profile's <ca> block
// cannot be read: ...") when a <ca> block cannot be told apart.
RenewalSubject ProfileSubject(const std::string& profileText);

// Fetches settings.renewalCertUrl (https only) and takes out both blocks,
// checked as the client certificate step checks them, against the subject;
// the clock is read after the fetch.
ClientCredentials FetchRenewalCredentials(const Settings& settings, const RenewalSubject& subject,
                                          const FetchFunction& fetch, const CertificateChecks& checks,
                                          const LocalClock& clock);

// How many days before the service CA runs out a renewal already asks the
// provider for its current one.
inline constexpr int CaRenewalWindowDays = 10;

// Said when a renewal put the provider's new CA into the profile.
inline constexpr const char* CaReplacedNotice =
    "The service's CA certificate changed; the profile now holds the new one.";

struct RenewedCredentials {
    ClientCredentials credentials;
    // The provider's current CA, when it took the place of the subject's.
    std::optional<std::string> newServiceCa;
};

// FetchRenewalCredentials, but when the API host cannot be verified with the
// subject's CA, or that CA has run out or runs out within
// CaRenewalWindowDays, the service has rotated or is about to rotate its CA:
// the provider's current CA is then taken as the first steps take it (the
// provider document, trusted through the system's authorities, then its CA,
// https only and with its fingerprint checked), and the credentials are asked
// for trusting that CA. They must come from it, or from the issuer of the
// certificate they replace. An ordinary renewal keeps its one request.
RenewedCredentials RenewCredentials(const Settings& settings, const RenewalSubject& subject, const FetchFunction& fetch,
                                    const CertificateChecks& checks, const LocalClock& clock);

// Refuses a profile text a renewal cannot rewrite: one without a <cert> or a
// <key> block ("<what> holds no <cert> block to renew."), or whose block is
// opened twice, never closed or holds another tag.
void RequireRenewableProfile(std::string_view profileText, const std::string& what);

struct RenewedProfile {
    std::string text;
    ClientCredentials credentials;
    bool caReplaced = false;                 // the <ca> block holds the provider's new CA
    std::optional<std::string> newServiceCa; // that CA, when it took the <ca> block's place
};

// The whole renewal of a profile text, for every caller alike: refused as
// RequireRenewableProfile refuses ("The profile holds ...") before anything is
// fetched; the credentials renewed with RenewCredentials for the profile's
// <ca> block and the certificate in its <cert> block; then the <cert> and
// <key> blocks replaced together, and the <ca> block with them when the
// provider's CA took its place. A text whose line ends are all alike keeps
// them so, the new blocks included; in any other the new blocks get CR LF.
RenewedProfile RenewProfile(const Settings& settings, const std::string& profileText, const FetchFunction& fetch,
                            const CertificateChecks& checks, const LocalClock& clock);

// The profile text with the renewal's blocks: the <cert> and <key> blocks
// replaced together, and the <ca> block with them when newServiceCa is set.
// A text whose line ends are all alike keeps them so, the new blocks
// included; in any other the new blocks get CR LF. Fails as
// RenewProfileText does, and then nothing is replaced.
std::string RenewedProfileText(const std::string& profileText, const ClientCredentials& fresh,
                               const std::optional<std::string>& newServiceCa);

// Replaces the <cert> and the <key> block of the profile (see ProfileBlock.h)
// with blocks built from the new bodies, inserted as they are, with lineEnd
// next to the tags; the key keeps the label it was served with. A profile
// without a block keeps that part; one whose block is opened twice, never
// closed or holds another tag fails, and nothing is replaced.
std::string RenewProfileText(const std::string& profileText, const std::string& certificateBody,
                             const std::string& keyBody, std::string_view keyLabel, std::string_view lineEnd = "\r\n");

// The "CERTIFICATE" block inside the profile's <cert> block; empty when there
// is none or the block cannot be told apart.
std::string ProfileCertificateBlock(const std::string& profileText);

} // namespace corvinel

#endif
