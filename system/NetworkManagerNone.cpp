// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/NetworkManager.h"

namespace corvinel {

// A system without NetworkManager (Windows; NetworkManager is Linux's) has
// never any connections to renew.
NetworkManagerConnections ListOpenVpnConnections()
{
    return {"NetworkManager does not run on this system", {}};
}

} // namespace corvinel
