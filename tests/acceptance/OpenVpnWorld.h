// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_ACCEPTANCE_OPENVPNWORLD_H
#define CORVINEL_TESTS_ACCEPTANCE_OPENVPNWORLD_H

// What the acceptance tests start: a network namespace of their own with its
// hosts file, and processes run inside it (the real openvpn), each in a
// process group that is stopped whole when the test ends, however it ends.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvinel::test {

std::string ReadWholeFile(const std::string& path);

// The test gateway's OpenVPN server configuration, as the service's gateways
// run it: the address and port it listens on, its proto line ("tcp-server" or
// "udp"), and the folder holding service-ca.pem (the CA its clients'
// certificates come from), gateway.pem and gateway.key. Gateways side by side
// in one namespace each need a subnet of their own. A test appends what it
// needs beyond that.
inline std::string GatewayConfig(const std::string& folder, const std::string& address, const std::string& proto,
                                 const std::string& port, const std::string& subnet = "10.8.0.0")
{
    return "server " + subnet +
           " 255.255.255.0\n"
           "topology subnet\n"
           "proto " +
           proto +
           "\n"
           "local " +
           address +
           "\n"
           "port " +
           port +
           "\n"
           "dev tun\n"
           "ca " +
           folder +
           "/service-ca.pem\n"
           "cert " +
           folder +
           "/gateway.pem\n"
           "key " +
           folder +
           "/gateway.key\n"
           "dh none\n"
           "remote-cert-tls client\n"
           "cipher AES-256-GCM\n"
           "auth SHA512\n"
           "tls-version-min 1.2\n";
}

// A command in a process group of its own, stdout and stderr to a file. It
// is killed when this process dies, and stopped (TERM, then KILL) with every
// member of its group when the object goes.
class GroupProcess {
public:
    GroupProcess(const std::vector<std::string>& argv, const std::string& logPath);
    ~GroupProcess();
    GroupProcess(const GroupProcess&) = delete;
    GroupProcess& operator=(const GroupProcess&) = delete;

    bool running() const;
    pid_t pid() const { return m_pid; }
    // TERM to the group, waits for a clean end, then KILL to what is left.
    // Returns the exit status, or -1 when a signal ended it.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Waits until the process has ended; returns the exit status, -1 on a
    // signal, nullopt when time ran out.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit);
    std::string log() const { return ReadWholeFile(m_logPath); }
    // Waits until the log holds text; false when time runs out or the
    // process ends without writing it.
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit) const;

private:
    std::optional<int> endStatus() const;

    pid_t m_pid = -1;
    std::string m_logPath;
    int m_status = 0;
};

// Runs a command to its end; returns its exit status (-1 on a signal) and
// puts its output in *output.
int RunToEnd(const std::vector<std::string>& argv, std::string* output = nullptr);

// A network namespace with loopback up and its own /etc/hosts and
// /etc/resolv.conf (bound over the real ones for commands run with exec()).
// Names carry this process's id; namespaces left by a process that is gone
// are removed on the way in.
class NetworkNamespace {
public:
    // Why such a namespace with a tun device cannot be made here, or nothing.
    static std::optional<std::string> Unavailable();

    explicit NetworkNamespace(const std::string& hostsText);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    const std::string& name() const { return m_name; }
    // The command as run inside the namespace.
    std::vector<std::string> exec(const std::vector<std::string>& command) const;

private:
    std::string m_name;
};

} // namespace corvinel::test

#endif
