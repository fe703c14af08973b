// SPDX-License-Identifier: GPL-3.0-or-later
// The socket calls that read the same on both systems (Platform.h).
#include "support/Platform.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace corvinel::test {

bool BindTo(SocketHandle socket, const std::string& address, std::uint16_t port, std::uint16_t* boundPort)
{
    sockaddr_storage storage{};
    socklen_t length;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    if (::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return false;
    *boundPort = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return true;
}

bool Listen(SocketHandle socket, int backlog)
{
    return ::listen(socket, backlog) == 0;
}

} // namespace corvinel::test
