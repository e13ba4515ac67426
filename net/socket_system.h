#pragma once

// What each platform's sockets give the connection in socket.cpp: a handful of calls, each
// written once for POSIX and once for Winsock.

#include "net/connect_failure.h"
#include "net/listen_address.h"
#include "net/socket.h"
#include "protocol/time_left.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

namespace hq5n::net::system {

using Clock = std::chrono::steady_clock;

using protocol::MillisecondsLeft;

// Sockets ready for use (Winsock started once): 0, or the error.
int Start();
// The error a wait that ran out stands for.
int TimedOut();
// What an error of a connection attempt means to the operator.
ConnectFailure Meaning(int error);

// A connection attempt's socket (kNoSocket when it failed) and the error it failed with.
struct Attempt {
    Socket::Handle socket = Socket::kNoSocket;
    int error = 0;
};
// A non-blocking socket connected to `address` by `deadline`, set up for short frames and for
// noticing a dead peer.
Attempt ConnectTo(const addrinfo& address, Clock::time_point deadline);
void Close(Socket::Handle socket);

// Waits up to `timeoutMs` until `socket` can be read (or, `forWriting`, written): > 0 when it can.
int Wait(Socket::Handle socket, bool forWriting, int timeoutMs);

// What a non-blocking receive or send did.
enum : int { kWouldBlock = -1, kFailed = -2 };
// Bytes received (0: the peer has closed), kWouldBlock or kFailed; with `peek` nothing is taken.
int ReceiveSome(Socket::Handle socket, std::uint8_t* buffer, int maximum, bool peek);
// Bytes sent, kWouldBlock or kFailed; a peer gone away never raises a signal.
int SendSome(Socket::Handle socket, const std::uint8_t* data, int length);

// What a server needs besides: a non-blocking socket listening on `address`, and the port it
// listens on; or why not, for the operator.
struct Listening {
    Socket::Handle socket;
    std::uint16_t port;
};
protocol::Result<Listening> ListenOn(const ListenAddress& address);
// A connection waiting on `listener`, non-blocking and set up for short frames, and its peer's
// address (an IPv6 one in brackets).
struct Accepted {
    Socket::Handle socket;
    std::string peer;
};
std::optional<Accepted> AcceptFrom(Socket::Handle listener);
// The socket address a server of `address` binds, and its size; and back, its port.
struct SocketAddress {
    sockaddr_storage storage{};
    int length = 0;
};
SocketAddress SocketAddressOf(const ListenAddress& address);
std::uint16_t PortOf(const sockaddr_storage& address);
// The address `address` names, in figures; an IPv6 one in brackets.
std::string NumericHost(const sockaddr* address, int length);
// Sockets watched at once: each one's news after WaitForAny.
struct Watch {
    Socket::Handle socket;
    bool forWriting = false; // watched for room to write as well as for input
    bool readable = false;   // input, the end of the connection, or a failure
    bool writable = false;
};
// Waits up to `timeoutMs` until one of `sockets` has news.
void WaitForAny(std::vector<Watch>& sockets, int timeoutMs);

} // namespace hq5n::net::system
