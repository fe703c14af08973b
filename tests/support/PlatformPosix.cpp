// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace corvinel::test {

SocketHandle OpenTcpSocket(bool ipv6)
{
    return ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void CloseSocket(SocketHandle socket)
{
    if (socket >= 0)
        ::close(socket);
}

bool SetNonBlocking(SocketHandle socket)
{
    const int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void AllowPortReuse(SocketHandle socket)
{
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool ConnectLoopback(SocketHandle socket, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
}

SocketHandle AcceptNonBlocking(SocketHandle listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

int WaitFor(SocketHandle socket, Direction direction, int timeoutMs)
{
    pollfd p{socket, static_cast<short>(direction == Direction::Read ? POLLIN : POLLOUT), 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n;
}

long SendSome(SocketHandle socket, const char* data, std::size_t size)
{
    long n;
    do {
        n = ::send(socket, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size)
{
    long n;
    do {
        n = ::recv(socket, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool LastCallWouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

void ShutdownWrite(SocketHandle socket)
{
    ::shutdown(socket, SHUT_WR);
}

void IgnoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

void SetReceiveTimeout(SocketHandle socket, int timeoutMs)
{
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::string LastSocketError()
{
    return std::strerror(errno);
}

std::string NoSuchFileText()
{
    return std::system_category().message(ENOENT);
}

void SetEnvironment(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name)
{
    ::unsetenv(name.c_str());
}

std::string ProcessIdText()
{
    return std::to_string(::getpid());
}

long PeakResidentKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::optional<std::string> RunInOwnNetwork(const std::function<std::string()>& body, std::string* whyNot)
{
#ifdef __linux__
    *whyNot = "network namespaces are not available here";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        bool ok = ::unshare(CLONE_NEWNET) == 0;
        if (!ok && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            // Map ourselves to root inside, for the right to bind ports below 1024.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
            ok = true;
        }
        ifreq ifr{};
        std::memcpy(ifr.ifr_name, "lo", 3);
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ok = ok && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        // An empty answer tells the parent that no namespace could be had.
        const std::string bytes = ok ? "+" + body() : std::string();
        const ssize_t written = ::write(pipeFds[1], bytes.data(), bytes.size());
        ::_exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (bytes.empty())
        return std::nullopt;
    return bytes.substr(1);
#else
    (void)body;
    *whyNot = "network namespaces are Linux's";
    return std::nullopt;
#endif
}

} // namespace corvinel::test
