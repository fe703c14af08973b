// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <type_traits>

namespace corvinel::test {

static_assert(std::is_same_v<SocketHandle, SOCKET>);

namespace {

// Winsock needs starting once per process before the first socket; libcurl
// starts it too, but a test server may open its socket first.
void StartWinsock()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

} // namespace

SocketHandle OpenTcpSocket(bool ipv6)
{
    StartWinsock();
    // WSA_FLAG_NO_HANDLE_INHERIT: no child process keeps the socket open.
    return ::WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void CloseSocket(SocketHandle socket)
{
    if (socket != INVALID_SOCKET)
        ::closesocket(socket);
}

bool SetNonBlocking(SocketHandle socket)
{
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

void AllowPortReuse(SocketHandle)
{
    // Windows lets a port be bound again as soon as its listener is closed;
    // SO_REUSEADDR there would let two live sockets share it.
}

bool ConnectLoopback(SocketHandle socket, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || ::WSAGetLastError() == WSAEWOULDBLOCK;
}

SocketHandle AcceptNonBlocking(SocketHandle listener)
{
    // An accepted socket inherits the listener's modes; make sure of it.
    const SocketHandle socket = ::accept(listener, nullptr, nullptr);
    if (socket != INVALID_SOCKET && !SetNonBlocking(socket)) {
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

int WaitFor(SocketHandle socket, Direction direction, int timeoutMs)
{
    WSAPOLLFD p{socket, static_cast<SHORT>(direction == Direction::Read ? POLLRDNORM : POLLWRNORM), 0};
    const int n = ::WSAPoll(&p, 1, timeoutMs);
    return n == SOCKET_ERROR ? -1 : n;
}

long SendSome(SocketHandle socket, const char* data, std::size_t size)
{
    const int n = ::send(socket, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size)
{
    const int n = ::recv(socket, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

bool LastCallWouldBlock()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

void ShutdownWrite(SocketHandle socket)
{
    ::shutdown(socket, SD_SEND);
}

void IgnoreBrokenPipes()
{
    // Windows has no such signal: a send to a closed peer just fails.
}

void SetReceiveTimeout(SocketHandle socket, int timeoutMs)
{
    const DWORD ms = static_cast<DWORD>(timeoutMs);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

std::string LastSocketError()
{
    const int error = ::WSAGetLastError();
    char text[512] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "Winsock error " + std::to_string(error) : message;
}

std::string NoSuchFileText()
{
    return std::system_category().message(ERROR_FILE_NOT_FOUND);
}

void SetEnvironment(const std::string& name, const std::string& value)
{
    // _putenv_s changes both the C runtime's copy and the process environment,
    // which is where libcurl looks.
    ::_putenv_s(name.c_str(), value.c_str());
}

void UnsetEnvironment(const std::string& name)
{
    ::_putenv_s(name.c_str(), "");
}

std::string ProcessIdText()
{
    return std::to_string(::GetCurrentProcessId());
}

long PeakResidentKb()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

std::optional<std::string> RunInOwnNetwork(const std::function<std::string()>&, std::string* whyNot)
{
    *whyNot = "Windows has no network namespace for a private loopback with privileged ports and no outside "
              "name lookup";
    return std::nullopt;
}

} // namespace corvinel::test
