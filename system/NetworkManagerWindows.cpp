#include "system/NetworkManager.h"

namespace corvinel {

// NetworkManager is Linux's: on Windows there are never connections to renew.
NetworkManagerConnections ListOpenVpnConnections()
{
    return {"NetworkManager does not run on Windows", {}};
}

} // namespace corvinel
