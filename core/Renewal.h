#ifndef CORVINEL_CORE_RENEWAL_H
#define CORVINEL_CORE_RENEWAL_H

#include "core/Certificate.h"
#include "core/Credentials.h"
#include "core/Fetch.h"
#include "core/Settings.h"

#include <string>
#include <string_view>

namespace corvinel {

// Fetches settings.renewalCertUrl and takes out both blocks, checked as the
// client certificate step checks them. The CA block of the profile being
// renewed, if any, is the service CA the fetch trusts.
ClientCredentials FetchRenewalCredentials(const Settings& settings, const std::string& profileText,
                                          const FetchFunction& fetch, const PemReader& reader);

// Replaces the <cert>...</cert> and then the <key>...</key> span of the
// profile with blocks built from the new bodies; the key keeps the label it
// was served with.
std::string RenewProfileText(const std::string& profileText, const std::string& certificateBody,
                             const std::string& keyBody, std::string_view keyLabel);

// The "CERTIFICATE" block inside the profile's <cert> span; empty when there
// is none.
std::string ProfileCertificateBlock(const std::string& profileText);

} // namespace corvinel

#endif
