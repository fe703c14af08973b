// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/NetError.h"

#include "core/Failure.h"

namespace corvinel {

// A switch without default, so -Wswitch names any kind that lacks a message.
//
// Message table. Users and their searches know these texts, so they stay word
// for word; only the time-limit and size-limit messages were added:
//   InvalidProtocol      Invalid protocol : "<scheme>"
//   ResolveFailed        Host name resolution for "<host>" failed.
//   ConnectFailed        Connect to <host:port> failed.      (refused, broken, TLS or certificate failure)
//   ConnectTimedOut      Connection to <host:port> timed out. (TCP and TLS not up within the connect limit)
//   TlsInitFailed        Could not initialize OpenSSL library
//   ReadFailed           Error reading data from socket      (also: closed before the body was complete)
//   ReadTimedOut         Timed out reading from <host:port>.  (no byte within the read limit)
//   RequestTimedOut      The request to <host:port> took longer than <limit>.   (ours: the whole request)
//   BadProtocolVersion   Invalid protocol version in response: "<WORD>"
//   BadStatusCode        Invalid response status code: <word>
//   UnexpectedStatus     Unexpected response status code: <status>
//   ChunkLineEndMissing  Chunk line end missing
//   ResponseTooLarge     The server's response is larger than <limit>.          (ours)
//   HeadTooLarge         The server's response header is larger than <limit>.   (ours)
std::string NetErrorMessage(NetError kind, const std::string& detail, const std::string& limit)
{
    switch (kind) {
    case NetError::InvalidProtocol:
        return "Invalid protocol : \"" + detail + "\"";
    case NetError::ResolveFailed:
        return "Host name resolution for \"" + detail + "\" failed.";
    case NetError::ConnectFailed:
        return "Connect to " + detail + " failed.";
    case NetError::ConnectTimedOut:
        return "Connection to " + detail + " timed out.";
    case NetError::TlsInitFailed:
        return "Could not initialize OpenSSL library";
    case NetError::ReadFailed:
        return "Error reading data from socket";
    case NetError::ReadTimedOut:
        return "Timed out reading from " + detail + ".";
    case NetError::RequestTimedOut:
        return "The request to " + detail + " took longer than " + limit + ".";
    case NetError::BadProtocolVersion:
        return "Invalid protocol version in response: \"" + detail + "\"";
    case NetError::BadStatusCode:
        return "Invalid response status code: " + detail;
    case NetError::UnexpectedStatus:
        return "Unexpected response status code: " + detail;
    case NetError::ChunkLineEndMissing:
        return "Chunk line end missing";
    case NetError::ResponseTooLarge:
        return "The server's response is larger than " + detail + ".";
    case NetError::HeadTooLarge:
        return "The server's response header is larger than " + detail + ".";
    case NetError::Count:
        break;
    }
    return "Unknown error";
}

void ThrowNetError(NetError kind, const std::string& detail, const std::string& cause, const std::string& limit)
{
    throw Failure(NetErrorMessage(kind, detail, limit), cause);
}

} // namespace corvinel
