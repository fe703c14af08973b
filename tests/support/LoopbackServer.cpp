// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LoopbackServer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "support/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace corvinel::test {

namespace {

using Clock = std::chrono::steady_clock;

// A client that sends nothing must not hold the server longer than this.
constexpr auto HeadLimit = std::chrono::seconds(5);
// How long a closing connection waits for the client to close its side.
constexpr auto LingerLimit = std::chrono::seconds(1);
// Every blocking wait on the server thread is cut into slices of this length, so it is also
// roughly how late a wait notices that the server is stopping.
constexpr int PollSliceMs = 50;

const char* const NotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A plain value with no destructor: copies share one socket, so exactly one holder must pass it to
// Close. A null ssl means plain TCP.
struct Connection {
    SocketHandle fd = NoSocket;
    SSL* ssl = nullptr;
};

// SSL_free leaves a socket given by SSL_set_fd open, so the socket is closed separately, after the
// TLS state that refers to it.
void Close(Connection& c)
{
    if (c.ssl)
        SSL_free(c.ssl);
    CloseSocket(c.fd);
    c = Connection{};
}

// The caller owns the returned context. The BIOs read the PEM text in place, and the context takes
// its own references to the certificate and key, so the local ones are freed on success and
// failure alike.
SSL_CTX* NewServerContext(const KeyPair& pair)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throw std::runtime_error("loopback server: SSL_CTX_new failed");
    BIO* certBio = BIO_new_mem_buf(pair.certificatePem.data(), static_cast<int>(pair.certificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(pair.privateKeyPem.data(), static_cast<int>(pair.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("loopback server: bad certificate or key");
    }
    return ctx;
}

} // namespace

Reply Ok(const std::string& body, const std::string& contentType)
{
    Reply reply;
    reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return reply;
}

// State shared by the server thread and the test's threads. The atomics stand alone, routes and
// heads need the mutex, and listenFd, ctx and port are set before the thread starts, which is why
// run() reads them without a lock.
struct LoopbackServer::Impl {
    SocketHandle listenFd = NoSocket;
    SSL_CTX* ctx = nullptr;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Reply> routes;
    std::vector<std::string> heads;
    std::vector<Connection> stalled; // only touched by the server thread

    // Waits for the socket in short slices so stop() is never held up.
    bool wait(SocketHandle fd, Direction direction, Clock::time_point deadline) const
    {
        while (!stopping && Clock::now() < deadline) {
            const int n = WaitFor(fd, direction, PollSliceMs);
            if (n > 0)
                return true;
            if (n < 0)
                return false;
        }
        return false;
    }

    // Runs one non-blocking TLS call until it completes; false on failure or timeout.
    template <typename Op> int tlsCall(Connection& c, Clock::time_point deadline, Op op) const
    {
        // Reads, writes and handshakes can each need the socket in either direction, so both are
        // handled here. OpenSSL wants a retried call to have the same arguments, which holds
        // because op is repeated unchanged.
        for (;;) {
            const int r = op();
            if (r > 0)
                return r;
            const int err = SSL_get_error(c.ssl, r);
            if (err == SSL_ERROR_WANT_READ && wait(c.fd, Direction::Read, deadline))
                continue;
            if (err == SSL_ERROR_WANT_WRITE && wait(c.fd, Direction::Write, deadline))
                continue;
            // OpenSSL's error queue belongs to the thread, and entries left in it would make
            // SSL_get_error misjudge a call on the next connection.
            ERR_clear_error();
            return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
    }

    // > 0 bytes read, 0 end of stream, < 0 error, timeout or stop.
    long readSome(Connection& c, char* buf, std::size_t size, Clock::time_point deadline) const
    {
        if (c.ssl)
            return tlsCall(c, deadline, [&] { return SSL_read(c.ssl, buf, static_cast<int>(size)); });
        for (;;) {
            const long n = ReceiveSome(c.fd, buf, size);
            if (n >= 0)
                return n;
            if (LastCallWouldBlock() && wait(c.fd, Direction::Read, deadline))
                continue;
            return -1;
        }
    }

    bool writeAll(Connection& c, const char* data, std::size_t size) const
    {
        // One deadline covers the whole buffer, however many partial writes it takes. trickle()
        // calls this once per byte, so there each byte gets a fresh limit.
        const auto deadline = Clock::now() + HeadLimit;
        while (size > 0) {
            long n;
            if (c.ssl) {
                n = tlsCall(c, deadline, [&] { return SSL_write(c.ssl, data, static_cast<int>(size)); });
            } else {
                n = SendSome(c.fd, data, size);
                if (n < 0 && LastCallWouldBlock() && wait(c.fd, Direction::Write, deadline))
                    continue;
            }
            if (n <= 0)
                return false;
            // A write may take only part: if 600 of 1000 bytes go out, the next round starts 600
            // further on with 400 left.
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Close our side first and let the client see the end before the socket goes, so
    // unread request bytes never turn into a reset that eats the reply.
    void finish(Connection& c, bool closeNotify) const
    {
        // Without the close_notify a TLS client sees the connection end with no proper TLS ending,
        // which a reply can ask for through closeNotify.
        if (c.ssl && closeNotify)
            SSL_shutdown(c.ssl);
        ShutdownWrite(c.fd);
        const auto deadline = Clock::now() + LingerLimit;
        char buf[512];
        while (readSome(c, buf, sizeof buf, deadline) > 0) {
        }
        ERR_clear_error();
        Close(c);
    }

    void pause(int ms) const
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        // Sleeps in whole slices, so a pause can run over: 120 ms takes three sleeps of 50, about
        // 150 ms. Zero returns at once.
        while (!stopping && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, PollSliceMs)));
    }

    // One byte at a time: first `raw`, then `endless` over and over, until
    // the client goes away or the server stops. True when all of `raw` went
    // out and there is no `endless`.
    bool trickle(Connection& c, const std::string& raw, const std::string& endless, int gapMs) const
    {
        for (std::size_t i = 0; !stopping; ++i) {
            // Tested before the byte is picked, so an empty `endless` never reaches the modulo
            // below.
            if (i == raw.size() && endless.empty())
                return true;
            // With raw "ab" and endless "xyz", i = 2 gives (2 - 2) % 3 = 0, 'x', and i = 5 gives
            // 'x' again.
            const char byte = i < raw.size() ? raw[i] : endless[(i - raw.size()) % endless.size()];
            if (!writeAll(c, &byte, 1))
                return false;
            pause(gapMs);
        }
        return false;
    }

    // Takes over the connection: each path closes it, finishes it or parks it in stalled. It runs
    // on the accepting thread, so a slow reply keeps later clients waiting.
    void serve(Connection c)
    {
        // The handshake and the request head share this one limit.
        const auto deadline = Clock::now() + HeadLimit;
        if (c.ssl && tlsCall(c, deadline, [&] { return SSL_accept(c.ssl); }) <= 0) {
            Close(c);
            return;
        }
        std::string received;
        std::size_t end;
        char buf[4096];
        while ((end = received.find("\r\n\r\n")) == std::string::npos) {
            const long n = readSome(c, buf, sizeof buf, deadline);
            // The size is tested before the append, so received can reach 65536 + 4096 bytes
            // before the next read is refused.
            if (n <= 0 || received.size() > 65536) {
                Close(c);
                return;
            }
            received.append(buf, static_cast<std::size_t>(n));
        }
        const std::string head = received.substr(0, end + 4);
        const std::size_t targetStart = head.find(' ');
        const std::size_t targetEnd = head.find(' ', targetStart + 1);
        // For "GET /feed HTTP/1.1" the spaces are at 3 and 9, so the target is the 5 characters
        // from 4, "/feed". A query string stays part of it and must match the route exactly.
        const std::string target = targetStart == std::string::npos || targetEnd == std::string::npos
                                       ? std::string()
                                       : head.substr(targetStart + 1, targetEnd - targetStart - 1);
        Reply reply;
        reply.raw = NotFound;
        {
            // The head is recorded before any delay, so a test can see the request while the reply
            // is still held back. The reply is copied, so the lock is not held while sending.
            std::lock_guard<std::mutex> lock(mutex);
            heads.push_back(head);
            const auto it = routes.find(target);
            if (it != routes.end())
                reply = it->second;
        }
        pause(reply.delayMs);
        std::size_t count = reply.raw.size();
        // The count includes the status line and headers. Zero sends nothing, and a value past the
        // end sends the whole reply.
        if (reply.stallAfterBytes >= 0)
            count = std::min(count, static_cast<std::size_t>(reply.stallAfterBytes));
        // A trickled reply is never parked: one cut short by stallAfterBytes is finished like a
        // complete one.
        if (reply.trickleMs > 0) {
            if (trickle(c, reply.raw.substr(0, count), reply.endless, reply.trickleMs))
                finish(c, reply.closeNotify);
            else
                Close(c);
            return;
        }
        const bool sent = !stopping && writeAll(c, reply.raw.data(), count);
        if (sent && !reply.endless.empty()) {
            std::string block;
            // Only whole copies are added, so the pattern runs on unbroken from block to block:
            // 1000 bytes of endless give 66 copies, 66000 bytes.
            while (block.size() < 65536)
                block += reply.endless;
            while (!stopping && writeAll(c, block.data(), block.size())) {
            }
            Close(c);
            return;
        }
        if (sent && (reply.stallAfterBytes >= 0 || reply.after == Reply::After::Stall))
            stalled.push_back(c); // left open until the server stops
        else if (sent)
            finish(c, reply.closeNotify);
        else
            Close(c);
    }

    void run()
    {
        while (!stopping) {
            if (WaitFor(listenFd, Direction::Read, PollSliceMs) <= 0)
                continue;
            const SocketHandle fd = AcceptNonBlocking(listenFd);
            if (fd == NoSocket)
                continue;
            // Counted before the handshake and the head, so this can exceed the number of recorded
            // requests.
            ++connections;
            Connection c;
            c.fd = fd;
            if (ctx) {
                c.ssl = SSL_new(ctx);
                // OpenSSL takes the socket as an int on every system.
                SSL_set_fd(c.ssl, static_cast<int>(fd));
            }
            serve(c);
        }
        for (Connection& c : stalled)
            Close(c);
        stalled.clear();
    }
};

// The socket is already listening when the thread starts, so a client may connect as soon as the
// constructor returns. A colon in the address selects IPv6.
LoopbackServer::LoopbackServer(std::optional<Tls> tls, const std::string& bindAddress, std::uint16_t port)
    : m_impl(std::make_unique<Impl>())
{
    // TLS writes go through OpenSSL, which does not ask for MSG_NOSIGNAL.
    IgnoreBrokenPipes();
    const SocketHandle fd = OpenTcpSocket(bindAddress.find(':') != std::string::npos);
    if (fd == NoSocket)
        throw std::runtime_error("loopback server: socket failed: " + LastSocketError());
    // A test may start a server on the port another one has just left.
    AllowPortReuse(fd);
    if (!BindTo(fd, bindAddress, port, &m_impl->port) || !Listen(fd, 16)) {
        // Read before CloseSocket, which could replace the last error.
        const std::string error = LastSocketError();
        CloseSocket(fd);
        throw std::runtime_error("loopback server: cannot listen on " + bindAddress + ": " + error);
    }
    m_impl->listenFd = fd;
    if (tls) {
        try {
            m_impl->ctx = NewServerContext(tls->serverCertificate);
        } catch (...) {
            // The destructor does not run when a constructor throws, so the socket must be closed
            // here.
            CloseSocket(fd);
            throw;
        }
    }
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

// The thread must have ended before the context is freed, because run() makes a new SSL from it
// for each connection.
LoopbackServer::~LoopbackServer()
{
    stop();
    if (m_impl->ctx)
        SSL_CTX_free(m_impl->ctx);
}

std::uint16_t LoopbackServer::port() const
{
    return m_impl->port;
}

// May be called while the server runs. It replaces an earlier reply for the same target and
// applies to requests looked up afterwards.
void LoopbackServer::route(const std::string& target, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->routes[target] = reply;
}

std::vector<std::string> LoopbackServer::requestHeads() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->heads;
}

std::size_t LoopbackServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->heads.size();
}

std::size_t LoopbackServer::connectionCount() const
{
    return m_impl->connections;
}

// Can be called again: the second call finds no joinable thread and no socket. The listening
// socket is closed only after the join, since run() polls it until then.
void LoopbackServer::stop()
{
    m_impl->stopping = true;
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->listenFd != NoSocket) {
        CloseSocket(m_impl->listenFd);
        m_impl->listenFd = NoSocket;
    }
}

} // namespace corvinel::test
