// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_PORTS_H
#define CORVINEL_TESTS_PORTS_H

// Loopback ports that misbehave at the TCP level, for connection failures.

#include "support/Platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvinel::test {

// A port where nothing listens: bound, never listening, so no one else gets it meanwhile.
// 0 picks a free one; a given port is taken over from a server that just left it.
struct ClosedPort {
    SocketHandle fd = OpenTcpSocket(false);
    std::uint16_t port = 0;
    explicit ClosedPort(std::uint16_t wanted = 0)
    {
        if (wanted != 0)
            AllowPortReuse(fd);
        if (!BindTo(fd, "127.0.0.1", wanted, &port))
            ADD_FAILURE() << "cannot bind loopback port " << wanted << ": " << LastSocketError();
    }
    ~ClosedPort() { CloseSocket(fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
};

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connection attempt hangs as it would towards an unreachable host.
struct FullPort {
    ClosedPort bound;
    std::vector<SocketHandle> fillers;
    explicit FullPort(std::uint16_t wanted = 0) : bound(wanted)
    {
        Listen(bound.fd, 0);
        for (int i = 0; i < 8; ++i) {
            const SocketHandle fd = OpenTcpSocket(false);
            fillers.push_back(fd);
            SetNonBlocking(fd);
            ConnectLoopback(fd, bound.port);
            if (WaitFor(fd, Direction::Write, 200) == 0)
                return; // this one hangs: the queue is full
        }
        ADD_FAILURE() << "could not fill the accept queue";
    }
    ~FullPort()
    {
        for (SocketHandle fd : fillers)
            CloseSocket(fd);
    }
    FullPort(const FullPort&) = delete;
    FullPort& operator=(const FullPort&) = delete;
};

} // namespace corvinel::test

#endif
