// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_LOOPBACKSERVER_H
#define CORVINEL_TESTS_LOOPBACKSERVER_H

#include "support/TestPki.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvinel::test {

// What the server does with one request.
struct Reply {
    std::string raw; // exact bytes sent: status line, headers, body
    enum class After { Close, Stall } after = After::Close;
    int stallAfterBytes = -1; // >= 0: send only this many bytes of raw, then stall (no close)
    int delayMs = 0;          // wait before sending anything
    std::string endless{};    // sent over and over after raw, until the client goes away
    int trickleMs = 0;        // > 0: raw (and endless) go out one byte at a time, this many ms apart
    bool closeNotify = true;  // TLS: false ends the connection with a bare TCP close, no close_notify
};

// Convenience: "HTTP/1.1 200 OK" with Content-Length and Connection: close.
Reply Ok(const std::string& body, const std::string& contentType = "application/json");

// A real HTTP or HTTPS server on loopback (127.0.0.1 or ::1), on an ephemeral
// port, in a thread of its own. Replies are chosen by request target; an
// unknown target gets a 404. Every raw request head is recorded.
class LoopbackServer {
public:
    struct Tls {
        KeyPair serverCertificate; // issued by a TestCa
    };
    // port 0 picks a free ephemeral port.
    explicit LoopbackServer(std::optional<Tls> tls = std::nullopt, const std::string& bindAddress = "127.0.0.1",
                            std::uint16_t port = 0);
    ~LoopbackServer();

    std::uint16_t port() const;
    void route(const std::string& target, const Reply& reply);
    std::vector<std::string> requestHeads() const; // in arrival order
    std::size_t requestCount() const;
    std::size_t connectionCount() const; // accepted, with or without a request
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvinel::test

#endif
