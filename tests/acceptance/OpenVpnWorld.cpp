// SPDX-License-Identifier: GPL-3.0-or-later
#include "acceptance/OpenVpnWorld.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string NamePrefix = "corvinel-acc-";

// The executable a bare command name stands for, looked up before forking.
std::string ResolveCommand(const std::string& command)
{
    if (command.find('/') != std::string::npos) {
        return command;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + command;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("command not found: " + command);
}

// Starts argv in a new process group with stdout and stderr on outputFd.
pid_t Spawn(const std::vector<std::string>& argv, int outputFd)
{
    const std::string program = ResolveCommand(argv.at(0));
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        ::setpgid(0, 0);
        // A test process killed by a time limit must not leave openvpn behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    // Also set here, so a kill of the group right after the fork reaches it.
    ::setpgid(pid, pid);
    return pid;
}

int DecodeStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProcessAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Namespaces of earlier runs that died before cleaning up.
void RemoveOrphanNamespaces()
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(NamePrefix, 0) != 0) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + NamePrefix.size(), nullptr, 10);
        if (pid > 0 && !ProcessAlive(static_cast<pid_t>(pid))) {
            RunToEnd({"ip", "netns", "delete", name});
            fs::remove_all("/etc/netns/" + name, error);
        }
    }
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

GroupProcess::GroupProcess(const std::vector<std::string>& argv, const std::string& logPath) : m_logPath(logPath)
{
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + logPath + ": " + std::strerror(errno));
    }
    try {
        m_pid = Spawn(argv, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

GroupProcess::~GroupProcess()
{
    stop();
}

std::optional<int> GroupProcess::endStatus() const
{
    if (m_pid <= 0) {
        return DecodeStatus(m_status);
    }
    // WNOWAIT keeps the leader a zombie, so its group id stays ours.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        return std::nullopt;
    }
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

bool GroupProcess::running() const
{
    return !endStatus().has_value();
}

std::optional<int> GroupProcess::waitForEnd(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const std::optional<int> status = endStatus()) {
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

int GroupProcess::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0) {
        return DecodeStatus(m_status);
    }
    if (running()) {
        ::kill(-m_pid, SIGTERM);
        waitForEnd(grace);
    }
    // Whatever is left of the group (a hook script, a hung leader).
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, &m_status, 0);
    m_pid = -1;
    return DecodeStatus(m_status);
}

bool GroupProcess::waitForLog(const std::string& text, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const bool alive = running();
        if (log().find(text) != std::string::npos) {
            return true;
        }
        if (!alive || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

int RunToEnd(const std::vector<std::string>& argv, std::string* output)
{
    char outputPath[] = "/tmp/corvinel-acc-run-XXXXXX";
    const int fd = ::mkostemp(outputPath, O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
    }
    ::unlink(outputPath);
    int status = 0;
    try {
        const pid_t pid = Spawn(argv, fd);
        ::waitpid(pid, &status, 0);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (output != nullptr) {
        output->clear();
        char buffer[4096];
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            output->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return DecodeStatus(status);
}

std::optional<std::string> NetworkNamespace::Unavailable()
{
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (::geteuid() != 0) {
            return "network namespaces and tun devices need root; running as uid " + std::to_string(::geteuid());
        }
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tun < 0) {
            return std::string("/dev/net/tun cannot be opened: ") + std::strerror(errno);
        }
        ::close(tun);
        const std::string probe = NamePrefix + std::to_string(::getpid()) + "-probe";
        std::string output;
        if (RunToEnd({"ip", "netns", "add", probe}, &output) != 0) {
            return "cannot create a network namespace: " + output;
        }
        RunToEnd({"ip", "netns", "delete", probe});
        return std::nullopt;
    }();
    return reason;
}

NetworkNamespace::NetworkNamespace(const std::string& hostsText)
{
    static int counter = 0;
    RemoveOrphanNamespaces();
    m_name = NamePrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::string output;
    if (RunToEnd({"ip", "netns", "add", m_name}, &output) != 0) {
        throw std::runtime_error("ip netns add " + m_name + ": " + output);
    }
    try {
        // ip netns exec binds these over /etc/hosts and /etc/resolv.conf.
        const std::string etc = "/etc/netns/" + m_name;
        fs::create_directories(etc);
        WriteText(etc + "/hosts", hostsText);
        WriteText(etc + "/resolv.conf", "nameserver 127.0.0.1\n");
        if (RunToEnd(exec({"ip", "link", "set", "lo", "up"}), &output) != 0) {
            throw std::runtime_error("loopback up in " + m_name + ": " + output);
        }
    } catch (...) {
        RunToEnd({"ip", "netns", "delete", m_name});
        std::error_code error;
        fs::remove_all("/etc/netns/" + m_name, error);
        throw;
    }
}

NetworkNamespace::~NetworkNamespace()
{
    RunToEnd({"ip", "netns", "delete", m_name});
    std::error_code error;
    fs::remove_all("/etc/netns/" + m_name, error);
}

std::vector<std::string> NetworkNamespace::exec(const std::vector<std::string>& command) const
{
    std::vector<std::string> argv{"ip", "netns", "exec", m_name};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

} // namespace corvinel::test
