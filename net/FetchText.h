// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_FETCHTEXT_H
#define CORVINEL_NET_FETCHTEXT_H

#include <chrono>
#include <string>
#include <vector>

namespace corvinel {

struct FetchOptions {
    // Certificate authorities trusted beside the system store: PEM texts
    // (every certificate in them; a text holding none adds nothing)...
    std::vector<std::string> extraCaPem;
    // ...and a PEM file (empty: none). An unreadable file fails https requests.
    std::string extraCaFile;
    // Give up when no byte arrives for this long once connected.
    std::chrono::milliseconds readTimeout{30000};
    // Give up when the connection (TCP and TLS handshake) is not up in time.
    std::chrono::milliseconds connectTimeout{3000};
    // Give up when the whole request, from the name lookup to the body's
    // last byte, takes longer than this: a server that sends a byte now and
    // then never runs into the read limit.
    std::chrono::milliseconds requestTimeout{120000};
};

// One HTTP/1.1 GET of an absolute http or https address. Returns the body of
// a status-200 response byte for byte; throws corvinel::Failure with the
// exact user-facing message otherwise. Verification of the server's
// certificate is never switched off.
std::string FetchText(const std::string& url, const FetchOptions& options = {});

} // namespace corvinel

#endif
