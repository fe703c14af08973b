// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/SocketWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace corvinel {

SocketWaitResult WaitForSocket(curl_socket_t socket, SocketDirection direction, std::chrono::milliseconds limit)
{
    pollfd p{socket, static_cast<short>(direction == SocketDirection::Read ? POLLIN : POLLOUT), 0};
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(ms));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return SocketWaitResult::TimedOut;
    }
    return ready < 0 ? SocketWaitResult::Failed : SocketWaitResult::Ready;
}

} // namespace corvinel
