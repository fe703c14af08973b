#ifndef CORVINEL_CORE_RENEWAL_H
#define CORVINEL_CORE_RENEWAL_H

#include "core/Fetch.h"
#include "core/Settings.h"

#include <string>

namespace corvinel {

struct RenewalCredentials {
    std::string certificateBody;
    std::string keyBody;
};

// Fetches settings.renewalCertUrl and takes out both bodies. The CA block of
// the profile being renewed, if any, is the service CA the fetch trusts.
RenewalCredentials FetchRenewalCredentials(const Settings& settings, const std::string& profileText,
                                           const FetchFunction& fetch);

// Replaces the <cert>...</cert> and then the <key>...</key> span of the
// profile with blocks built from the new bodies.
std::string RenewProfileText(const std::string& profileText, const std::string& certificateBody,
                             const std::string& keyBody);

} // namespace corvinel

#endif
