// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_PLATFORM_H
#define CORVINEL_TESTS_SUPPORT_PLATFORM_H

// What the tests need from the system beyond standard C++: sockets, the
// environment, the process id and a private network. PlatformPosix.cpp and
// PlatformWindows.cpp hold the two ways of doing it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvinel::test {

#ifdef _WIN32
// Winsock's SOCKET and INVALID_SOCKET, without <winsock2.h>: the Windows
// headers define X509_NAME and other names OpenSSL uses.
using SocketHandle = std::uintptr_t;
inline const SocketHandle NoSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline const SocketHandle NoSocket = -1;
#endif

// A TCP socket of the family of the given numeric address, kept from child
// processes; NoSocket on failure.
SocketHandle OpenTcpSocket(bool ipv6);
void CloseSocket(SocketHandle socket);
bool SetNonBlocking(SocketHandle socket);
// Lets a socket bind a port that a closed one has just left.
void AllowPortReuse(SocketHandle socket);
// Binds to the numeric loopback or other address and port; false when the
// address is no number or the bind fails. *boundPort gets the port taken.
bool BindTo(SocketHandle socket, const std::string& address, std::uint16_t port, std::uint16_t* boundPort);
bool Listen(SocketHandle socket, int backlog);
// Starts a connection to 127.0.0.1:port; true when it is made or under way.
bool ConnectLoopback(SocketHandle socket, std::uint16_t port);
// A non-blocking connection from the queue, or NoSocket.
SocketHandle AcceptNonBlocking(SocketHandle listener);

enum class Direction { Read, Write };
// > 0 ready, 0 time up, < 0 failure (interruptions are retried).
int WaitFor(SocketHandle socket, Direction direction, int timeoutMs);
// Plain send and receive; never raises a signal. < 0 on failure, and then
// LastCallWouldBlock() tells whether waiting would help.
long SendSome(SocketHandle socket, const char* data, std::size_t size);
long ReceiveSome(SocketHandle socket, char* buffer, std::size_t size);
bool LastCallWouldBlock();
void ShutdownWrite(SocketHandle socket);
// Writing to a socket the peer has closed must not end the test program.
void IgnoreBrokenPipes();
void SetReceiveTimeout(SocketHandle socket, int timeoutMs);
// The system's text for the last socket failure.
std::string LastSocketError();

// The system's own words for a file that does not exist.
std::string NoSuchFileText();

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
std::string ProcessIdText();
// The most memory the process has held in RAM so far, in KiB.
long PeakResidentKb();

// Runs body in a child process inside a network namespace of its own with only
// loopback up (privileged ports can be bound there, a name lookup cannot leave
// the machine) and returns what it returned. nullopt, with the reason in
// *whyNot, when this system cannot.
std::optional<std::string> RunInOwnNetwork(const std::function<std::string()>& body, std::string* whyNot);

} // namespace corvinel::test

#endif
