// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_CONNECTTIME_H
#define CORVINEL_NET_CONNECTTIME_H

#include "core/Services.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace corvinel {

// How many connections MeasureConnectTimes has under way at once.
inline constexpr std::size_t ConnectTimesAtOnce = 8;

// How long a TCP connection to each endpoint takes to come up, name lookup
// not counted. ConnectTimesAtOnce are tried at a time, the next starting as
// one ends, and each is given up after `limit` (the lookup included);
// nothing for one that did not connect in time or at all. Each connection is
// closed again as soon as it is up; nothing is sent.
std::vector<std::optional<std::chrono::microseconds>> MeasureConnectTimes(const std::vector<Endpoint>& endpoints,
                                                                          std::chrono::milliseconds limit);

} // namespace corvinel

#endif
