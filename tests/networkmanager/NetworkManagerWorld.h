// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_NETWORKMANAGER_NETWORKMANAGERWORLD_H
#define CORVINEL_TESTS_NETWORKMANAGER_NETWORKMANAGERWORLD_H

// The real NetworkManager daemon for one test, with the real openvpn plugin,
// in a network and mount namespace of its own and on a private system bus
// (nm-world.sh). Whatever ran in its network namespace is killed when the
// object goes, however the test ends.

#include "acceptance/OpenVpnWorld.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::test {

class NetworkManagerWorld {
public:
    // Why the daemon cannot run here (not root, a program missing), or nothing.
    static std::optional<std::string> Unavailable();

    // Starts the daemon with its files under folder and waits until it
    // answers on its bus. Inside, hostsText stands for /etc/hosts. The
    // openvpn that the plugin starts gets openvpnEnvironment (NAME=value,
    // no spaces) on top of the plugin's own.
    NetworkManagerWorld(const std::string& folder, const std::string& hostsText,
                        const std::vector<std::string>& openvpnEnvironment = {});
    ~NetworkManagerWorld();
    NetworkManagerWorld(const NetworkManagerWorld&) = delete;
    NetworkManagerWorld& operator=(const NetworkManagerWorld&) = delete;

    // DBUS_SYSTEM_BUS_ADDRESS=... for the commands that talk to the daemon.
    std::string busVariable() const;
    // Where the daemon keeps its connections (keyfiles).
    std::string connectionsFolder() const { return m_folder + "/connections"; }
    // A veth pair between the daemon's namespace ("veth0", left to
    // NetworkManager) and other ("veth1", given address/prefix and set up).
    void linkTo(const NetworkNamespace& other, const std::string& otherAddress);
    // An ethernet connection "base" on veth0 (after linkTo) with the given
    // address/prefix and gateway, brought up; the device shows up a moment
    // after the link is made, so this waits up to 15 seconds for it.
    void upBaseConnection(const std::string& address, const std::string& gateway) const;
    // The daemon's own log, for failure messages.
    std::string log() const { return m_daemon->log(); }

private:
    void killNamespace();

    std::string m_folder;
    std::unique_ptr<GroupProcess> m_daemon;
    std::string m_namespace; // "net:[inode]" of the daemon's network namespace
};

} // namespace corvinel::test

#endif
