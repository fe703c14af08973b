// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <vector>

namespace corvinel {

struct ConnectionRenewalContext {
    std::function<NetworkManagerConnections()> listConnections;
    CertificateChecks reader;
    std::ostream& out;
    std::ostream& err;
    bool verbose = false;
    // "valid until ... (N days left)"
    std::function<std::string(const CertificateFacts&)> expiryText;
};

// The connections a profile's renewal renews too, chosen and made ready
// before the service is asked: the one named (by name or UUID), or those
// whose cert file holds the certificate the profile holds
// (profile.formerCertificate). Each one's ca file is made ready too when it
// holds the profile's service CA and nothing else, for the renewal that
// brings a new one. A named one that cannot be renewed throws Failure, so
// that nothing is issued; of the others, each that cannot is said when
// renew() runs. Without NetworkManager there are none (said on err only
// when verbose).
class ImportedConnections {
public:
    ImportedConnections(const ConnectionRenewalContext& context, const RenewalSubject& profile,
                        const std::optional<std::string>& name);
    ~ImportedConnections();
    ImportedConnections(const ImportedConnections&) = delete;
    ImportedConnections& operator=(const ImportedConnections&) = delete;

    // The fresh credentials into each, and the provider's new CA, when the
    // renewal took one, into the ca files made ready, all of a connection's
    // files or none: each one renewed is said on out, each failure on err
    // with its reason, and so is each ca file left with another CA; returns
    // how many failed.
    int renew(const ClientCredentials& fresh, const std::optional<std::string>& newServiceCa);

private:
    struct Ready;
    ConnectionRenewalContext m_context;
    std::vector<Ready> m_connections;
};

// A connection alone, by its name or UUID: the service CA from its ca file,
// the old certificate from its cert file. renew gets those two and returns
// checked credentials, with the provider's new CA when it took the ca file's
// place (RenewCredentials); that goes into the ca file, which must hold
// certificates alone, and CaReplacedNotice is said. Throws Failure; the
// connection's files are checked before renew is called, and take the new
// credentials together or not at all.
void RenewNamedConnection(const ConnectionRenewalContext& context, const std::string& name,
                          std::optional<int> expiresWithinDays, LocalDateTime now,
                          const std::function<RenewedCredentials(const RenewalSubject& subject)>& renew);

} // namespace corvinel

#endif
