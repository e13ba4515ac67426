#include "net/socket.h"

#include "net/connect_failure.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

namespace hq5n::net {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once for the program and left to the system to end with it.
bool WinsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// select, not WSAPoll: WSAPoll does not report a connection attempt that failed.
int Select(SOCKET socket, bool write, int timeoutMs) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait = {timeoutMs / 1000, timeoutMs % 1000 * 1000};
    return select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
}

// A server whose cable was pulled sends nothing, not even a reset: probed after 5 s of silence,
// the connection is given up soon after and reads as ended.
void KeepAlive(SOCKET socket) {
    tcp_keepalive probe = {1, 5000, 2000};
    DWORD returned = 0;
    if (WSAIoctl(socket, SIO_KEEPALIVE_VALS, &probe, sizeof probe, nullptr, 0, &returned, nullptr, nullptr) !=
        0) {
        const BOOL on = TRUE;
        setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    }
    // An 8-byte request goes out at once rather than waiting for more to fill a segment.
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int ConnectBy(SOCKET socket, const addrinfo& address, Clock::time_point deadline) {
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return 0;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return WSAGetLastError();
    const int ready = Select(socket, true, MillisecondsLeft(deadline));
    if (ready == 0)
        return WSAETIMEDOUT;
    int error = 0;
    int length = sizeof error;
    if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

} // namespace

bool Socket::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                     std::string& reason) {
    Close();
    if (!WinsockStarted()) {
        reason = ConnectFailureReason(host, port, ConnectFailure::Other, WSAGetLastError());
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
        reason = ConnectFailureReason(host, port, ConnectFailure::UnknownHost, error);
        return false;
    }
    int lastError = WSAETIMEDOUT;
    for (const addrinfo* address = found; address && !IsOpen(); address = address->ai_next) {
        const SOCKET socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket == INVALID_SOCKET) {
            lastError = WSAGetLastError();
            continue;
        }
        u_long nonBlocking = 1;
        ioctlsocket(socket, FIONBIO, &nonBlocking);
        lastError = ConnectBy(socket, *address, deadline);
        if (lastError == 0) {
            KeepAlive(socket);
            m_handle = socket;
        } else {
            closesocket(socket);
        }
    }
    freeaddrinfo(found);
    if (IsOpen())
        return true;
    const ConnectFailure kind = lastError == WSAECONNREFUSED ? ConnectFailure::Refused
                                : lastError == WSAETIMEDOUT  ? ConnectFailure::TimedOut
                                : lastError == WSAENETUNREACH || lastError == WSAEHOSTUNREACH
                                    ? ConnectFailure::Unreachable
                                    : ConnectFailure::Other;
    reason = ConnectFailureReason(host, port, kind, lastError);
    return false;
}

bool Socket::IsOpen() const { return m_handle != INVALID_SOCKET; }

void Socket::Close() {
    if (IsOpen())
        closesocket(m_handle);
    m_handle = INVALID_SOCKET;
}

bool Socket::WaitReadable(int timeoutMs) { return Select(m_handle, false, timeoutMs) > 0; }

int Socket::Receive(std::uint8_t* buffer, int maximum) {
    const int got = recv(m_handle, reinterpret_cast<char*>(buffer), maximum, 0);
    if (got > 0)
        return got;
    return got < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool Socket::SendAll(const std::uint8_t* data, int length, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int sent = 0;
    while (sent < length) {
        const int n = send(m_handle, reinterpret_cast<const char*>(data) + sent, length - sent, 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        const int left = MillisecondsLeft(deadline);
        if (left <= 0 || Select(m_handle, true, left) <= 0)
            return false;
    }
    return true;
}

bool Socket::Ended() {
    if (Select(m_handle, false, 0) <= 0)
        return false;
    char byte = 0;
    const int got = recv(m_handle, &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

} // namespace hq5n::net
