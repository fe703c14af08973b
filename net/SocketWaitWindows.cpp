// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/SocketWait.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>

namespace corvinel {

SocketWaitResult WaitForSocket(curl_socket_t socket, SocketDirection direction, std::chrono::milliseconds limit)
{
    // WSAPoll reports a reset or closed peer as POLLHUP/POLLERR, which count
    // as ready: the next receive or send then says what happened.
    WSAPOLLFD p{socket, static_cast<SHORT>(direction == SocketDirection::Read ? POLLRDNORM : POLLWRNORM), 0};
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
    const int ready = ::WSAPoll(&p, 1, static_cast<INT>(ms));
    if (ready == 0) {
        return SocketWaitResult::TimedOut;
    }
    return ready == SOCKET_ERROR ? SocketWaitResult::Failed : SocketWaitResult::Ready;
}

} // namespace corvinel
