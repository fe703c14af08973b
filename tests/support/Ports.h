#ifndef CORVINEL_TESTS_PORTS_H
#define CORVINEL_TESTS_PORTS_H

// Loopback ports that misbehave at the TCP level, for connection failures.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace corvinel::test {

// A port where nothing listens: bound, never listening, so no one else gets it meanwhile.
// 0 picks a free one; a given port is taken over from a server that just left it.
struct ClosedPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    explicit ClosedPort(std::uint16_t wanted = 0)
    {
        if (wanted != 0) {
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(wanted);
        socklen_t length = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0)
            ADD_FAILURE() << "cannot bind loopback port " << wanted;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
};

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connection attempt hangs as it would towards an unreachable host.
struct FullPort {
    ClosedPort bound;
    std::vector<int> fillers;
    explicit FullPort(std::uint16_t wanted = 0) : bound(wanted)
    {
        ::listen(bound.fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(bound.port);
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                return;  // this one hangs: the queue is full
        }
        ADD_FAILURE() << "could not fill the accept queue";
    }
    ~FullPort()
    {
        for (int fd : fillers)
            ::close(fd);
    }
    FullPort(const FullPort&) = delete;
    FullPort& operator=(const FullPort&) = delete;
};

} // namespace corvinel::test

#endif
