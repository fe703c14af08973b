// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_SERVICES_H
#define CORVINEL_CORE_SERVICES_H

#include "core/Certificate.h"
#include "core/Fetch.h"
#include "core/LocalDateTime.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvinel {

// A host and port to open a TCP connection to.
struct Endpoint {
    std::string host; // a name or an address (IPv6 without brackets)
    int port = 0;
};

// How long a TCP connection to each endpoint takes to come up; nothing for
// one that did not connect within the limit.
using ConnectTimesFunction = std::function<std::vector<std::optional<std::chrono::microseconds>>(
    const std::vector<Endpoint>& endpoints, std::chrono::milliseconds limit)>;

// Everything the window and the command line take from outside: the network,
// the crypto library and the clock. Only the programs' main functions choose
// the real ones; tests hand in their own.
struct Services {
    FetchFunction fetch;
    CertificateChecks checks;
    ConnectTimesFunction connectTimes;
    LocalClock clock;
};

} // namespace corvinel

#endif
