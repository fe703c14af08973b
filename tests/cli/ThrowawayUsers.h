// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_CLI_THROWAWAYUSERS_H
#define CORVINEL_TESTS_CLI_THROWAWAYUSERS_H

// Users of the system's own user database, made for one test and removed
// with the object: the kernel and the group database then see them as they
// would see people sharing a machine. Needs root and useradd.

#include "cli/CliProcess.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvinel::test {

class ThrowawayUsers {
public:
    struct User {
        std::string name;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    // Empty when users can be made here; else why not.
    static std::string Unavailable()
    {
        if (::geteuid() != 0) {
            return "making users needs root";
        }
        for (const char* program : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/groupadd",
                                    "/usr/sbin/groupdel", "/usr/bin/setpriv"}) {
            if (::access(program, X_OK) != 0) {
                return std::string(program) + " is missing";
            }
        }
        return "";
    }

    // With one group, `shared`, that users may be put in.
    ThrowawayUsers() : m_prefix("cvt" + std::to_string(::getpid()) + "-"), m_shared(m_prefix + "shared")
    {
        Run("/usr/sbin/groupadd", {m_shared});
        m_groupMade = true;
        const struct group* entry = ::getgrnam(m_shared.c_str());
        if (entry == nullptr) {
            throw std::runtime_error("groupadd made no group " + m_shared);
        }
        shared = entry->gr_gid;
    }

    ~ThrowawayUsers()
    {
        for (const User& user : m_users) {
            RunProcess("/usr/sbin/userdel", {user.name});
            RunProcess("/usr/sbin/groupdel", {user.name}); // its own group, where userdel leaves it
        }
        if (m_groupMade) {
            RunProcess("/usr/sbin/groupdel", {m_shared});
        }
    }
    ThrowawayUsers(const ThrowawayUsers&) = delete;
    ThrowawayUsers& operator=(const ThrowawayUsers&) = delete;

    // A user with a group of its own, and in `shared` when asked; no home.
    User add(const std::string& tag, bool inShared)
    {
        const std::string name = m_prefix + tag;
        std::vector<std::string> arguments{"--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin"};
        if (inShared) {
            arguments.insert(arguments.end(), {"--groups", m_shared});
        }
        arguments.push_back(name);
        Run("/usr/sbin/useradd", arguments);
        const struct passwd* entry = ::getpwnam(name.c_str());
        if (entry == nullptr) {
            throw std::runtime_error("useradd made no user " + name);
        }
        m_users.push_back({name, entry->pw_uid, entry->pw_gid});
        return m_users.back();
    }

    // The program run as the user, with the groups a login gives it.
    static ProcessResult RunAs(const User& user, const std::string& program, const std::vector<std::string>& arguments,
                               std::vector<std::string> environment = {})
    {
        std::vector<std::string> line{"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                      "--init-groups", program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        // LeakSanitizer cannot trace a process that changed its user.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        return RunProcess("/usr/bin/setpriv", line, environment);
    }

    gid_t shared = 0;

private:
    static void Run(const std::string& program, const std::vector<std::string>& arguments)
    {
        const ProcessResult result = RunProcess(program, arguments);
        if (result.status != 0) {
            throw std::runtime_error(program + " failed: " + result.err);
        }
    }

    std::string m_prefix;
    std::string m_shared;
    bool m_groupMade = false;
    std::vector<User> m_users;
};

} // namespace corvinel::test

#endif
