// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_SOCKETWAIT_H
#define CORVINEL_NET_SOCKETWAIT_H

#include <curl/curl.h>

#include <chrono>

namespace corvinel {

// Waiting on a connected socket is the one thing here each system does its
// own way: SocketWaitPosix.cpp (poll) and SocketWaitWindows.cpp (WSAPoll).
enum class SocketDirection { Read, Write };
enum class SocketWaitResult { Ready, TimedOut, Failed };

// Waits until the socket can be read or written, or the limit passes.
SocketWaitResult WaitForSocket(curl_socket_t socket, SocketDirection direction, std::chrono::milliseconds limit);

} // namespace corvinel

#endif
