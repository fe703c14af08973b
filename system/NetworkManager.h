// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_NETWORKMANAGER_H
#define CORVINEL_SYSTEM_NETWORKMANAGER_H

#include <string>
#include <vector>

namespace corvinel {

// An OpenVPN connection NetworkManager stores, with the files its vpn.data
// names (empty where it names none). The plugin hands these paths to openvpn
// at every connect, so new bytes under the same paths take effect at the
// next connect.
struct VpnConnectionFiles {
    std::string name; // connection.id
    std::string uuid;
    std::string caPath;
    std::string certPath;
    std::string keyPath;
};

struct NetworkManagerConnections {
    // Why NetworkManager could not be asked (no system bus, no daemon on it);
    // empty when it answered.
    std::string unavailable;
    std::vector<VpnConnectionFiles> connections;
};

// The OpenVPN connections visible to this user, asked over the system bus
// (DBUS_SYSTEM_BUS_ADDRESS, or the standard socket). Connections whose
// settings cannot be read are left out; secrets are neither asked for nor
// needed.
NetworkManagerConnections ListOpenVpnConnections();

} // namespace corvinel

#endif
