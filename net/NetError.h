// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_NETERROR_H
#define CORVINEL_NET_NETERROR_H

#include <array>
#include <string>

namespace corvinel {

// Every way a retrieval can fail. The user sees only the message.
enum class NetError {
    InvalidProtocol, // detail: the scheme as written
    ResolveFailed,   // detail: host name
    ConnectFailed,   // detail: host:port
    ConnectTimedOut, // detail: host:port
    TlsInitFailed,
    ReadFailed,
    ReadTimedOut,       // detail: host:port
    RequestTimedOut,    // detail: host:port; limit: the request limit, as "120 seconds"
    BadProtocolVersion, // detail: first word of the status line, upper case
    BadStatusCode,      // detail: second word of the status line
    UnexpectedStatus,   // detail: the status as a number
    ChunkLineEndMissing,
    ResponseTooLarge, // detail: the limit, as "16 MiB"
    HeadTooLarge,     // detail: the limit
    Count             // not a failure: how many there are
};

inline constexpr std::array AllNetErrors{
    NetError::InvalidProtocol,    NetError::ResolveFailed, NetError::ConnectFailed,    NetError::ConnectTimedOut,
    NetError::TlsInitFailed,      NetError::ReadFailed,    NetError::ReadTimedOut,     NetError::RequestTimedOut,
    NetError::BadProtocolVersion, NetError::BadStatusCode, NetError::UnexpectedStatus, NetError::ChunkLineEndMissing,
    NetError::ResponseTooLarge,   NetError::HeadTooLarge,
};

// Every kind once, in declaration order; adding a kind without listing it
// here fails to compile.
constexpr bool ListsEveryNetError()
{
    for (std::size_t i = 0; i < AllNetErrors.size(); ++i) {
        if (static_cast<std::size_t>(AllNetErrors[i]) != i) {
            return false;
        }
    }
    return AllNetErrors.size() == static_cast<std::size_t>(NetError::Count);
}
static_assert(ListsEveryNetError(), "AllNetErrors must list every NetError in order");

// The exact text shown to the user; `limit` for the kinds that name one
// beside their detail.
std::string NetErrorMessage(NetError kind, const std::string& detail = {}, const std::string& limit = {});

// Throws corvinel::Failure carrying NetErrorMessage(kind, detail, limit) and
// the cause: why, as libcurl, OpenSSL or the reader saw it.
[[noreturn]] void ThrowNetError(NetError kind, const std::string& detail = {}, const std::string& cause = {},
                                const std::string& limit = {});

} // namespace corvinel

#endif
