// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_CLI_PRIVATEUSERMANAGER_H
#define CORVINEL_TESTS_CLI_PRIVATEUSERMANAGER_H

#include "cli/CliProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvinel::test {

// Where a sandboxed unit's files go: not under /tmp or /var/tmp, which the
// unit's PrivateTmp replaces, nor under a home folder, which ProtectHome makes
// read-only and "nobody" may not even pass. The checkout, and with it the
// build folder, may be in any of them.
inline std::string SandboxParent()
{
    const std::string parent = "/var/lib/corvinel-tests/";
    std::filesystem::create_directories(parent);
    ::chmod(parent.c_str(), 0755);
    return parent;
}

// A user's tree under SandboxParent() for a test of the installed units,
// removed with the object: a home with a folder of profiles, a runtime
// folder (mode 0700) and an install prefix.
struct SandboxTree {
    explicit SandboxTree(const std::string& name) : top(SandboxParent() + name + "-XXXXXX")
    {
        if (::mkdtemp(top.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder under " + SandboxParent());
        }
        ::chmod(top.c_str(), 0755);
        home = top + "/home";
        runtime = top + "/run";
        prefix = top + "/usr";
        folder = home + "/VPN profiles";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
    }
    ~SandboxTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(top, ignored);
    }
    SandboxTree(const SandboxTree&) = delete;
    SandboxTree& operator=(const SandboxTree&) = delete;

    std::string top, home, runtime, prefix, folder;
};

// The test build of corvinel-cli and its network module, copied under `top`
// for the same reason; the copy's path.
inline std::string CopyCliHost(const std::string& top)
{
    namespace fs = std::filesystem;
    fs::create_directories(top + "/bin");
    fs::create_directories(top + "/lib/corvinel");
    const std::string program = top + "/bin/corvinel_cli_host";
    fs::copy_file(CORVINEL_CLI_HOST, program, fs::copy_options::overwrite_existing);
    fs::copy(std::string(CORVINEL_BINARY_DIR) + "/lib/corvinel/modules", top + "/lib/corvinel/modules",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return program;
}

// A user manager of its own, for the unprivileged user "nobody" (or for
// root, whose own programs, the window under test among them, may then ask
// it: a manager answers its own user only), as a login would start one: a
// cgroup of its own handed to that user, and /run/systemd/system in a mount
// namespace of its own, where a manager looks to see whether the machine was
// started by systemd (a container here is not).
class PrivateUserManager {
public:
    static constexpr uid_t Nobody = 65534;

    // Empty when one can be started here; else why not.
    static std::string Unavailable()
    {
        if (::geteuid() != 0) {
            return "starting a user manager for another user needs root";
        }
        if (CgroupRoot().empty()) {
            return "no cgroup2 hierarchy to hand a cgroup from";
        }
        for (const char* program : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/systemctl",
                                    "/usr/bin/systemd-escape", "/usr/lib/systemd/systemd"}) {
            if (::access(program, X_OK) != 0) {
                return std::string(program) + " is missing";
            }
        }
        return "";
    }

    PrivateUserManager(const std::string& home, const std::string& runtime, uid_t user = Nobody)
        : m_home(home), m_runtime(runtime), m_cgroup(CgroupRoot() + "/corvinel-test-" + std::to_string(::getpid())),
          m_user(user)
    {
        std::filesystem::create_directory(m_cgroup);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_cgroup)) {
            ::chown(entry.path().c_str(), m_user, m_user);
        }
        ::chown(m_cgroup.c_str(), m_user, m_user);
        const std::string script = "echo $$ > '" + m_cgroup +
                                   "/cgroup.procs' && mount -t tmpfs tmpfs /run/systemd && "
                                   "mkdir /run/systemd/system && exec " +
                                   AsUser() + " /usr/lib/systemd/systemd --user";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                    script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(runtime + "/systemd/private") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateUserManager()
    {
        systemctl({"exit"});
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        // Deepest first: a cgroup goes only once it has no children.
        std::vector<std::string> cgroups;
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(m_cgroup, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored)) {
                cgroups.push_back(it->path());
            }
        }
        for (auto it = cgroups.rbegin(); it != cgroups.rend(); ++it) {
            ::rmdir(it->c_str());
        }
        ::rmdir(m_cgroup.c_str());
    }
    PrivateUserManager(const PrivateUserManager&) = delete;
    PrivateUserManager& operator=(const PrivateUserManager&) = delete;

    bool running() const { return std::filesystem::exists(m_runtime + "/systemd/private"); }

    ProcessResult systemctl(const std::vector<std::string>& arguments) const
    {
        std::string command = AsUser() + " /usr/bin/systemctl --user";
        for (const std::string& argument : arguments) {
            command += " '" + argument + "'";
        }
        return RunProcess("/bin/sh", {"-c", command});
    }

private:
    static std::string CgroupRoot()
    {
        for (const char* root : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            if (std::filesystem::exists(std::string(root) + "/cgroup.procs") &&
                std::filesystem::exists(std::string(root) + "/cgroup.subtree_control")) {
                return root;
            }
        }
        return "";
    }

    std::string AsUser() const
    {
        const std::string user = m_user == 0 ? ""
                                             : "setpriv --reuid=" + std::to_string(m_user) +
                                                   " --regid=" + std::to_string(m_user) + " --clear-groups ";
        return user + "env -i HOME='" + m_home + "' XDG_RUNTIME_DIR='" + m_runtime + "' PATH=/usr/bin:/bin";
    }

    std::string m_home;
    std::string m_runtime;
    std::string m_cgroup;
    uid_t m_user;
    pid_t m_pid = -1;
};

} // namespace corvinel::test

#endif
