// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_ADDRESS_H
#define CORVINEL_NET_ADDRESS_H

#include <string>

namespace corvinel {

// An absolute http or https address taken apart the way the request needs it.
struct Address {
    bool https = false;
    std::string host;     // as written; an IPv6 literal keeps its brackets
    std::string portText; // as written, empty when the address states none
    int port = 0;         // portText's value or the scheme's default; 0 when portText is no port number
    std::string target;   // path as written ("/" when none) and "?query"; no fragment

    // host:port as the messages show it.
    std::string hostAndPort() const;
};

// Throws the "Invalid protocol" failure for any scheme but http and https,
// and the failures the connection would meet for a host or port holding a
// blank or a control byte.
Address SplitAddress(const std::string& url);

} // namespace corvinel

#endif
