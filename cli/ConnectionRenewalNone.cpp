// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConnectionRenewal.h"

#include "core/Failure.h"

#include <ostream>

namespace corvinel {

// Without NetworkManager there are no imported copies of a profile's
// credentials; the answers are those of a Linux machine whose NetworkManager
// cannot be asked.

struct ImportedConnections::Ready {};

ImportedConnections::ImportedConnections(const ConnectionRenewalContext& context, const RenewalSubject&,
                                         const std::optional<std::string>& name)
    : m_context(context)
{
    const NetworkManagerConnections listed = context.listConnections();
    if (name) {
        throw Failure("NetworkManager cannot be asked for the connection \"" + *name + "\"", listed.unavailable);
    }
    if (context.verbose) {
        context.err << "corvinel-cli: no NetworkManager connections looked at: " << listed.unavailable << '\n';
    }
}

ImportedConnections::~ImportedConnections() = default;

int ImportedConnections::renew(const ClientCredentials&, const std::optional<std::string>&)
{
    return 0;
}

void RenewNamedConnection(const ConnectionRenewalContext& context, const std::string& name, std::optional<int>,
                          LocalDateTime, const std::function<RenewedCredentials(const RenewalSubject&)>&)
{
    throw Failure("NetworkManager cannot be asked for the connection \"" + name + "\"",
                  context.listConnections().unavailable);
}

} // namespace corvinel
