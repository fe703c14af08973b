// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliProcess.h"

#include <algorithm>

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Starts a program with fork and execve and gathers what it writes until both its output streams
// end, then reaps it. The argument and environment arrays are built before the fork, so the child
// only has to rewire descriptors and execute. The parent closes its copies of the write ends,
// since otherwise its reads would never see an end. Reaping comes last, so a child with much to
// say is not left blocked on a full pipe.
extern char** environ;

namespace corvinel::test {

namespace {

// The names carry their "=", so the prefix test matches whole names: "DISPLAY=:0" goes,
// "DISPLAYS=1" stays.
bool Dropped(const char* entry)
{
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, bool outputToTerminal)
{
    std::vector<std::string> env;
    // A variable given here replaces the inherited one: a program reads the
    // first of two entries of one name, which would be the test's own.
    const auto overridden = [&](const std::string& entry) {
        // Keeps the "=": a given "TZ=UTC" replaces an inherited "TZ=" entry but leaves "TZDIR="
        // alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& given) { return given.starts_with(name); });
    };
    for (char** entry = environ; *entry; ++entry) {
        if (!Dropped(*entry) && !overridden(*entry)) {
            env.emplace_back(*entry);
        }
    }
    // Given entries bypass Dropped, so a caller can still hand over a DISPLAY.
    env.insert(env.end(), environment.begin(), environment.end());
    // These pointers reach into the strings of env, which must not change from here on.
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    const bool opened =
        outputToTerminal ? ::openpty(&out[0], &out[1], nullptr, nullptr, nullptr) == 0 : ::pipe2(out, O_CLOEXEC) == 0;
    if (!opened || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // openpty takes no close-on-exec flag, unlike pipe2.
    if (outputToTerminal) {
        ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (outputToTerminal) {
            ::close(out[0]);
            ::close(out[1]);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProcessResult result;
    // Both streams are polled together, as a child stuck on one full pipe would never end the
    // other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data also sets revents, and the read then reports the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) { // a terminal ends with EIO
                ::close(fds[i].fd);
                // poll skips negative descriptors.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed execve shows up here as 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace corvinel::test
