// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Http1.h"

#include "core/Chars.h"
#include "net/Address.h"
#include "net/NetError.h"

#include <algorithm>

namespace corvinel {

const char* const UserAgentText =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36";

std::string RequestHead(const Address& address)
{
    std::string host = address.host;
    if (!address.portText.empty()) {
        host += ":" + address.portText;
    }
    return "GET " + address.target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + UserAgentText +
           "\r\nConnection: close\r\n\r\n";
}

namespace {

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A decimal length, saturated just above the body limit: any larger value is
// refused the same way, however many digits it has.
std::uint64_t SaturatedLength(const std::string& digits)
{
    constexpr std::uint64_t cap = HttpResponseReader::MaxBodyBytes + 1;
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), cap);
    }
    return value;
}

} // namespace

// Head lines end with LF, CR LF accepted; the CR is dropped.
bool HttpResponseReader::takeLine(std::string& line)
{
    // Bytes already searched are not searched again, so a line that arrives
    // a byte at a time costs no more than one that arrives whole.
    const std::size_t lf = m_pending.find('\n', std::max(m_consumed, m_scanned));
    if (lf == std::string::npos) {
        m_scanned = m_pending.size();
        return false;
    }
    std::size_t end = lf;
    if (end > m_consumed && m_pending[end - 1] == '\r') {
        --end;
    }
    line.assign(m_pending, m_consumed, end - m_consumed);
    m_consumed = lf + 1;
    return true;
}

void HttpResponseReader::readStatusLine(const std::string& line)
{
    const std::size_t firstEnd = std::min(line.find(' '), line.size());
    const std::string version = AsciiUpper(line.substr(0, firstEnd));
    if (!version.starts_with("HTTP/")) {
        ThrowNetError(NetError::BadProtocolVersion, version);
    }
    const std::size_t secondStart = std::min(line.find_first_not_of(' ', firstEnd), line.size());
    const std::size_t secondEnd = std::min(line.find(' ', secondStart), line.size());
    const std::string code = line.substr(secondStart, secondEnd - secondStart);
    if (!AllAsciiDigits(code)) {
        ThrowNetError(NetError::BadStatusCode, code);
    }
    // The status as a number prints without leading zeros, however long it is.
    const std::size_t significant = std::min(code.find_first_not_of('0'), code.size() - 1);
    m_status = code.substr(significant);
}

void HttpResponseReader::readHeader(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string name = AsciiLower(Trim(line.substr(0, colon)));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "transfer-encoding") {
        // The last coding applied decides how the body is framed.
        const std::size_t comma = value.rfind(',');
        m_chunked = AsciiLower(Trim(comma == std::string::npos ? value : value.substr(comma + 1))) == "chunked";
    } else if (name == "content-length" && AllAsciiDigits(value)) {
        m_hasLength = true;
        m_remaining = SaturatedLength(value);
    }
}

void HttpResponseReader::countHeadBytes(std::size_t lineBytes)
{
    m_headBytes += lineBytes;
    if (m_headBytes > MaxHeadBytes) {
        ThrowNetError(NetError::HeadTooLarge, SizeText(MaxHeadBytes));
    }
}

void HttpResponseReader::requireBodyRoom(std::uint64_t more) const
{
    if (more > MaxBodyBytes - m_body.size()) {
        ThrowNetError(NetError::ResponseTooLarge, SizeText(MaxBodyBytes));
    }
}

void HttpResponseReader::startBody()
{
    if (m_status != "200") {
        ThrowNetError(NetError::UnexpectedStatus, m_status);
    }
    if (m_chunked) {
        m_state = State::ChunkSize;
    } else if (m_hasLength) {
        requireBodyRoom(m_remaining);
        m_state = m_remaining == 0 ? State::Done : State::Length;
    } else {
        m_state = State::ToEnd;
    }
}

void HttpResponseReader::readChunkSize(const std::string& line)
{
    const std::string size = Trim(line.substr(0, line.find(';')));
    if (size.empty() || size.size() > 15 ||
        !std::all_of(size.begin(), size.end(), [](char c) { return HexDigitValue(c) >= 0; })) {
        ThrowNetError(NetError::ReadFailed);
    }
    m_remaining = std::stoull(size, nullptr, 16);
    requireBodyRoom(m_remaining);
    if (m_remaining == 0) {
        m_state = State::Trailers;
        m_headBytes = 0;
    } else {
        m_state = State::ChunkData;
    }
}

void HttpResponseReader::feed(const char* data, std::size_t size)
{
    if (m_state == State::Done) {
        return;
    }
    m_pending.append(data, size);
    std::string line;
    bool progress = true;
    while (progress && m_state != State::Done) {
        progress = false;
        switch (m_state) {
        case State::StatusLine:
        case State::Headers:
        case State::ChunkSize:
        case State::Trailers: {
            const std::size_t lineStart = m_consumed;
            if (!takeLine(line)) {
                // A line without end still has to fit: in the head or trailers,
                // or, for a chunk size line, in the room left for the body.
                const std::size_t open = m_pending.size() - m_consumed;
                if (m_state == State::ChunkSize) {
                    requireBodyRoom(open);
                } else if (m_headBytes + open > MaxHeadBytes) {
                    ThrowNetError(NetError::HeadTooLarge, SizeText(MaxHeadBytes));
                }
                break;
            }
            progress = true;
            if (m_state != State::ChunkSize) {
                countHeadBytes(m_consumed - lineStart);
            }
            if (m_state == State::StatusLine) {
                readStatusLine(line);
                m_state = State::Headers;
            } else if (m_state == State::Headers) {
                if (line.empty()) {
                    startBody();
                } else {
                    readHeader(line);
                }
            } else if (m_state == State::ChunkSize) {
                readChunkSize(line);
            } else if (line.empty()) {
                m_state = State::Done;
            }
            break;
        }
        case State::Length:
        case State::ChunkData: {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, m_pending.size() - m_consumed));
            m_body.append(m_pending, m_consumed, take);
            m_consumed += take;
            m_remaining -= take;
            if (m_remaining == 0) {
                m_state = m_state == State::Length ? State::Done : State::ChunkEnd;
                progress = true;
            }
            break;
        }
        case State::ToEnd:
            requireBodyRoom(m_pending.size() - m_consumed);
            m_body.append(m_pending, m_consumed);
            m_consumed = m_pending.size();
            break;
        case State::ChunkEnd: {
            const std::size_t available = m_pending.size() - m_consumed;
            if (available >= 1 && m_pending[m_consumed] != '\r') {
                ThrowNetError(NetError::ChunkLineEndMissing);
            }
            if (available < 2) {
                break;
            }
            if (m_pending[m_consumed + 1] != '\n') {
                ThrowNetError(NetError::ChunkLineEndMissing);
            }
            m_consumed += 2;
            m_state = State::ChunkSize;
            progress = true;
            break;
        }
        case State::Done:
            break;
        }
    }
    m_scanned = m_scanned > m_consumed ? m_scanned - m_consumed : 0;
    m_pending.erase(0, m_consumed);
    m_consumed = 0;
}

void HttpResponseReader::end()
{
    // Trailers after the last chunk are optional; everything else cut short is an error.
    if (m_state == State::ToEnd || m_state == State::Trailers) {
        m_state = State::Done;
    }
    if (m_state == State::StatusLine || m_state == State::Headers) {
        ThrowNetError(NetError::ReadFailed, {}, "the connection ended inside the response head");
    }
    if (m_state == State::Length) {
        ThrowNetError(NetError::ReadFailed, {},
                      "the connection ended " + std::to_string(m_remaining) + " bytes short of the Content-Length");
    }
    if (m_state != State::Done) {
        ThrowNetError(NetError::ReadFailed, {}, "the connection ended inside the chunked body");
    }
}

} // namespace corvinel
