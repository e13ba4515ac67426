#include "net/socket_system.h"

#include "language/translation.h"

#include <mstcpip.h>

namespace hq5n::net::system {

namespace {

// A server whose cable was pulled sends nothing, not even a reset: probed after 5 s of silence,
// the connection is given up soon after and reads as ended. An 8-byte request goes out at once
// rather than waiting for more to fill a segment.
void SetUp(SOCKET socket) {
    const BOOL on = TRUE;
    tcp_keepalive probe = {1, 5000, 2000};
    DWORD returned = 0;
    if (WSAIoctl(socket, SIO_KEEPALIVE_VALS, &probe, sizeof probe, nullptr, 0, &returned, nullptr, nullptr) !=
        0)
        setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

} // namespace

// Winsock is started once for the program and left to the system to end with it.
int Start() {
    static const int error = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}

int TimedOut() { return WSAETIMEDOUT; }

ConnectFailure Meaning(int error) {
    switch (error) {
    case WSAECONNREFUSED:
        return ConnectFailure::Refused;
    case WSAETIMEDOUT:
        return ConnectFailure::TimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
        return ConnectFailure::Unreachable;
    default:
        return ConnectFailure::Other;
    }
}

Attempt ConnectTo(const addrinfo& address, Clock::time_point deadline) {
    const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET)
        return {Socket::kNoSocket, WSAGetLastError()};
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    int error = 0;
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            const int ready = Wait(socket, true, MillisecondsLeft(deadline));
            int length = sizeof error;
            if (ready == 0)
                error = WSAETIMEDOUT;
            else if (ready < 0 ||
                     getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
                error = WSAGetLastError();
        }
    }
    if (error != 0) {
        closesocket(socket);
        return {Socket::kNoSocket, error};
    }
    SetUp(socket);
    return {socket, 0};
}

void Close(Socket::Handle socket) { closesocket(socket); }

// select, not WSAPoll: WSAPoll does not report a connection attempt that failed.
int Wait(Socket::Handle socket, bool forWriting, int timeoutMs) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait = {timeoutMs / 1000, timeoutMs % 1000 * 1000};
    return select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &wait);
}

int ReceiveSome(Socket::Handle socket, std::uint8_t* buffer, int maximum, bool peek) {
    const int got = recv(socket, reinterpret_cast<char*>(buffer), maximum, peek ? MSG_PEEK : 0);
    if (got >= 0)
        return got;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

int SendSome(Socket::Handle socket, const std::uint8_t* data, int length) {
    const int sent = send(socket, reinterpret_cast<const char*>(data), length, 0);
    if (sent >= 0)
        return sent;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

protocol::Result<Listening> ListenOn(const ListenAddress& address) {
    auto [local, length] = SocketAddressOf(address);
    const int family = local.ss_family;
    Start();
    const SOCKET socket = ::socket(family, SOCK_STREAM, 0);
    // Exclusive: on Windows another program could otherwise bind the same port and take our clients.
    // [::] is IPv6's every address and no more, as Windows has it anyway.
    const BOOL on = TRUE;
    u_long nonBlocking = 1;
    if (socket == INVALID_SOCKET ||
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) !=
            0 ||
        (family == AF_INET6 &&
         setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on) != 0) ||
        ioctlsocket(socket, FIONBIO, &nonBlocking) != 0 ||
        bind(socket, reinterpret_cast<const sockaddr*>(&local), length) != 0 || listen(socket, 64) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        const int error = WSAGetLastError();
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        // Another program's exclusive use of the port is refused as access denied.
        const protocol::FailureKind kind = error == WSAEADDRINUSE || error == WSAEACCES
                                               ? protocol::FailureKind::InUse
                                           : error == WSAEADDRNOTAVAIL ? protocol::FailureKind::Invalid
                                                                       : protocol::FailureKind::System;
        return protocol::Failure{kind, language::Tr("Winsock error {1}", {std::to_string(error)})};
    }
    return Listening{socket, PortOf(local)};
}

std::optional<Accepted> AcceptFrom(Socket::Handle listener) {
    sockaddr_storage from{};
    int length = sizeof from;
    const SOCKET socket = accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
    if (socket == INVALID_SOCKET)
        return std::nullopt;
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return Accepted{socket, NumericHost(reinterpret_cast<const sockaddr*>(&from), length)};
}

// WSAPoll serves here: what it misses, a connection attempt that failed, a server never makes.
void WaitForAny(std::vector<Watch>& sockets, int timeoutMs) {
    std::vector<WSAPOLLFD> watched;
    for (const Watch& watch : sockets)
        watched.push_back(
            {watch.socket, static_cast<short>(POLLRDNORM | (watch.forWriting ? POLLWRNORM : 0)), 0});
    const bool woken = WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), timeoutMs) > 0;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        sockets[i].readable = woken && (watched[i].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
        sockets[i].writable = woken && (watched[i].revents & POLLWRNORM) != 0;
    }
}

} // namespace hq5n::net::system
