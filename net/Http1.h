// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_HTTP1_H
#define CORVINEL_NET_HTTP1_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace corvinel {

// The HTTP/1.1 of a request to the service, both ways: the request head we
// send and the reader of the response. libcurl only connects and runs TLS.

struct Address;

// The one request header of our own, the same for every request.
extern const char* const UserAgentText;

// The whole request head for the address: request line, Host, User-Agent,
// Connection, empty line.
std::string RequestHead(const Address& address);

// Reads an HTTP/1.1 response from the bytes as they arrive: status line,
// header lines, then the body chunked, by Content-Length or up to the end of
// the connection. Only status 200 is accepted; any other fails as soon as the
// head is in, before a byte of the body is looked at. Failures are thrown as
// corvinel::Failure with the user-facing message.
//
// A server decides how much it sends, so what it can make us hold is bounded:
// the body by MaxBodyBytes, the head (and the trailers after a chunked body)
// by MaxHeadBytes. A stated length or chunk size beyond the limit fails at
// once, before anything is kept for it.
class HttpResponseReader {
public:
    static constexpr std::size_t MaxBodyBytes = std::size_t{16} << 20;
    static constexpr std::size_t MaxHeadBytes = std::size_t{64} << 10;

    // Takes the next bytes received, in any slicing.
    void feed(const char* data, std::size_t size);
    // The connection has ended; fails unless the body was complete.
    void end();
    // True once the whole body is in; later bytes are ignored.
    bool complete() const { return m_state == State::Done; }
    std::string takeBody() { return std::move(m_body); }

private:
    enum class State { StatusLine, Headers, Length, ToEnd, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    bool takeLine(std::string& line);
    void readStatusLine(const std::string& line);
    void readHeader(const std::string& line);
    void startBody();
    void readChunkSize(const std::string& line);
    void countHeadBytes(std::size_t lineBytes);
    void requireBodyRoom(std::uint64_t more) const;

    State m_state = State::StatusLine;
    std::string m_pending; // received, not yet consumed
    std::size_t m_consumed = 0;
    std::size_t m_scanned = 0; // m_pending holds no line end before this
    std::string m_status;      // as a number prints, without leading zeros
    std::string m_body;
    bool m_chunked = false;
    bool m_hasLength = false;
    std::uint64_t m_remaining = 0; // of the Content-Length or the current chunk
    std::size_t m_headBytes = 0;   // of the head, then of the trailers
};

} // namespace corvinel

#endif
