// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkmanager/NetworkManagerWorld.h"
#include "support/TestPki.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The link's text, such as "net:[4026531840]", is the same for two processes exactly when they
// share a network namespace. An empty result means the link could not be read, for example because
// the process has ended.
std::string NamespaceOf(const std::string& pid)
{
    std::error_code error;
    const fs::path link = fs::read_symlink("/proc/" + pid + "/ns/net", error);
    return error ? std::string() : link.string();
}

} // namespace

// Only the uid is checked here, so that a test can skip itself; a missing program makes the
// constructor throw instead.
std::optional<std::string> NetworkManagerWorld::Unavailable()
{
    if (::geteuid() != 0) {
        return "the NetworkManager daemon needs root for its namespaces; running as uid " + std::to_string(::geteuid());
    }
    return std::nullopt;
}

// A throw from a constructor skips the destructor, so each failure after the daemon's start stops
// it by hand.
NetworkManagerWorld::NetworkManagerWorld(const std::string& folder, const std::string& hostsText,
                                         const std::vector<std::string>& openvpnEnvironment)
    : m_folder(folder)
{
    for (const char* program : {"/usr/sbin/NetworkManager", "/usr/bin/nmcli", "/usr/bin/dbus-daemon",
                                "/usr/lib/NetworkManager/nm-openvpn-service", "/usr/bin/unshare"}) {
        if (::access(program, X_OK) != 0) {
            throw std::runtime_error(std::string(program) + " is missing: run scripts/install-deps.sh");
        }
    }
    fs::create_directories(folder);
    WriteFile(folder + "/hosts", hostsText);
    // Entries are joined with single spaces: {"A=1", "B=2"} is written as "A=1 B=2". With no
    // entries no file is made.
    if (!openvpnEnvironment.empty()) {
        std::string words;
        for (const std::string& entry : openvpnEnvironment) {
            words += (words.empty() ? "" : " ") + entry;
        }
        WriteFile(folder + "/openvpn-environment", words);
    }
    // Private propagation keeps mounts made inside from showing up on the host.
    m_daemon =
        std::make_unique<GroupProcess>(std::vector<std::string>{"unshare", "--net", "--mount", "--uts", "--propagation",
                                                                "private", "sh", CORVINEL_NM_WORLD_SCRIPT, folder},
                                       folder + "/NetworkManager.log");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        if (RunToEnd({"env", busVariable(), "nmcli", "-t", "-f", "RUNNING", "general"}) == 0) {
            break;
        }
        // Checked after a failed try only; a daemon that has already exited ends the wait at once
        // instead of using up the 30 seconds.
        if (!m_daemon->running() || std::chrono::steady_clock::now() >= deadline) {
            const std::string log = m_daemon->log();
            m_daemon->stop();
            throw std::runtime_error("NetworkManager did not come up:\n" + log);
        }
        std::this_thread::sleep_for(100ms);
    }
    // unshare and the script exec the daemon: the group's leader is the daemon.
    m_namespace = NamespaceOf(std::to_string(m_daemon->pid()));
    // If both were the same namespace, killNamespace() would match the test process itself and the
    // host's other processes.
    if (m_namespace.empty() || m_namespace == NamespaceOf("self")) {
        m_daemon->stop();
        throw std::runtime_error("NetworkManager is not in a network namespace of its own");
    }
}

NetworkManagerWorld::~NetworkManagerWorld()
{
    // The daemon goes first, so that it starts nothing new during the sweep. The sweep compares
    // with the name saved at construction, as the daemon's own /proc entry may be gone by now.
    m_daemon->stop();
    killNamespace();
}

// The daemon's group is gone; the openvpn plugin or anything else started
// inside its namespace may have left the group, not the namespace.
void NetworkManagerWorld::killNamespace()
{
    // An empty name would equal the empty result for every process whose link cannot be read, and
    // those would be killed.
    if (m_namespace.empty()) {
        return;
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // /proc also holds names such as "self" and "meminfo"; taking digits only leaves them out
        // and gives std::stoi a number.
        if (pid.find_first_not_of("0123456789") == std::string::npos && NamespaceOf(pid) == m_namespace) {
            ::kill(std::stoi(pid), SIGKILL);
        }
    }
}

// The order matters: veth1 exists only after the first command. A second call would fail there, as
// the names are taken.
void NetworkManagerWorld::linkTo(const NetworkNamespace& other, const std::string& otherAddress)
{
    // Made straight inside both namespaces: the host never sees either end.
    const std::vector<std::vector<std::string>> commands{
        {"ip", "link", "add", "veth0", "netns", std::to_string(m_daemon->pid()), "type", "veth", "peer", "name",
         "veth1", "netns", other.name()},
        other.exec({"ip", "address", "add", otherAddress, "dev", "veth1"}),
        other.exec({"ip", "link", "set", "veth1", "up"}),
    };
    for (const auto& command : commands) {
        std::string output;
        if (RunToEnd(command, &output) != 0) {
            std::string text;
            for (const std::string& word : command) {
                text += word + " ";
            }
            throw std::runtime_error(text + "failed: " + output);
        }
    }
}

void NetworkManagerWorld::upBaseConnection(const std::string& address, const std::string& gateway) const
{
    const auto nmcli = [&](std::vector<std::string> arguments, std::string* output) {
        // HOME points into the world's folder, so nmcli keeps away from the real user's files.
        arguments.insert(arguments.begin(), {"env", busVariable(), "HOME=" + m_folder, "/usr/bin/nmcli"});
        return RunToEnd(arguments, output);
    };
    std::string output;
    if (nmcli({"connection", "add", "type", "ethernet", "con-name", "base", "ifname", "veth0", "ipv4.method", "manual",
               "ipv4.addresses", address, "ipv4.gateway", gateway, "ipv6.method", "disabled"},
              &output) != 0) {
        throw std::runtime_error("nmcli connection add base failed: " + output);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Only "up" is repeated, since another "add" would make a second connection named "base". The
    // deadline is looked at between tries: one begun at second 14 may run to about second 24
    // before this gives up.
    while (nmcli({"--wait", "10", "connection", "up", "base"}, &output) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("nmcli connection up base failed: " + output + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string NetworkManagerWorld::busVariable() const
{
    return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_folder + "/bus";
}

} // namespace corvinel::test
