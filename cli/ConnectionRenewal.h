#ifndef CORVINEL_CLI_CONNECTIONRENEWAL_H
#define CORVINEL_CLI_CONNECTIONRENEWAL_H

// NetworkManager connections imported from a profile keep their own copies
// of the profile's certificate and key (files their vpn.data names). A
// renewal writes the new credentials into those copies too.

#include "core/Certificate.h"
#include "core/Credentials.h"
#include "core/LocalDateTime.h"
#include "core/Renewal.h"
#include "system/NetworkManager.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace corvinel {

struct ConnectionRenewalContext {
    std::function<NetworkManagerConnections()> listConnections;
    PemReader reader;
    std::ostream& out;
    std::ostream& err;
    bool verbose = false;
    // "valid until ... (N days left)"
    std::function<std::string(const CertificateFacts&)> expiryText;
};

// After a profile was renewed: the connections whose cert file holds the
// certificate the profile held before (oldCertificateBlock), or the one
// named, get the fresh credentials. Each one renewed is said on out, each
// failure on err with its reason; returns how many failed. Without
// NetworkManager nothing is done (said on err only when verbose).
int RenewImportedConnections(const ConnectionRenewalContext& context, const std::string& oldCertificateBlock,
                             const std::optional<std::string>& name, const ClientCredentials& fresh);

// A connection alone, by its name or UUID: the service CA from its ca file,
// the old certificate from its cert file. fetch gets those two and returns
// checked credentials. Throws Failure; nothing is written
// unless every file can be.
void RenewNamedConnection(const ConnectionRenewalContext& context, const std::string& name,
                          std::optional<int> expiresWithinDays, LocalDateTime now,
                          const std::function<ClientCredentials(const RenewalSubject& subject)>& fetch);

} // namespace corvinel

#endif
