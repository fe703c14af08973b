#ifndef CORVINEL_NET_CONNECTTIME_H
#define CORVINEL_NET_CONNECTTIME_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvinel {

struct Endpoint {
    std::string host;  // a name or an address (IPv6 without brackets)
    int port = 0;
};

// How long a TCP connection to each endpoint takes to come up, name lookup
// not counted. All are tried at once, and each is given up after `limit`
// (the lookup included); nothing for one that did not connect in time or at
// all. The connections are closed again at once; nothing is sent.
std::vector<std::optional<std::chrono::microseconds>> MeasureConnectTimes(const std::vector<Endpoint>& endpoints,
                                                                         std::chrono::milliseconds limit);

} // namespace corvinel

#endif
