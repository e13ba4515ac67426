#include "net/socket.h"

#include "net/connect_failure.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hq5n::net {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A server whose cable was pulled sends nothing, not even a reset: probed after 5 s of silence,
// the connection is given up 6 s later and reads as ended.
void KeepAlive(int fd) {
    const int on = 1, idle = 5, interval = 2, probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // An 8-byte request goes out at once rather than waiting for more to fill a segment.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Connects `fd` to `address` by `deadline`: 0, or the error.
int ConnectBy(int fd, const addrinfo& address, Clock::time_point deadline) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    pollfd done = {fd, POLLOUT, 0};
    const int ready = ::poll(&done, 1, MillisecondsLeft(deadline));
    if (ready == 0)
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

bool Socket::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                     std::string& reason) {
    Close();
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
    int lastError = ETIMEDOUT;
    for (const addrinfo* address = found; address && m_handle < 0; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        lastError = ConnectBy(fd, *address, deadline);
        if (lastError == 0) {
            KeepAlive(fd);
            m_handle = fd;
        } else {
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (m_handle >= 0)
        return true;
    const ConnectFailure kind = lastError == ECONNREFUSED ? ConnectFailure::Refused
                                : lastError == ETIMEDOUT  ? ConnectFailure::TimedOut
                                : lastError == ENETUNREACH || lastError == EHOSTUNREACH
                                    ? ConnectFailure::Unreachable
                                    : ConnectFailure::Other;
    reason = ConnectFailureReason(host, port, kind, lastError);
    return false;
}

bool Socket::IsOpen() const { return m_handle >= 0; }

void Socket::Close() {
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
}

bool Socket::WaitReadable(int timeoutMs) {
    pollfd ready = {m_handle, POLLIN, 0};
    return ::poll(&ready, 1, timeoutMs) > 0;
}

int Socket::Receive(std::uint8_t* buffer, int maximum) {
    const ssize_t got = ::recv(m_handle, buffer, static_cast<std::size_t>(maximum), 0);
    if (got > 0)
        return static_cast<int>(got);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

bool Socket::SendAll(const std::uint8_t* data, int length, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL: a server gone away fails the send instead of killing us by SIGPIPE.
        const ssize_t n =
            ::send(m_handle, data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd room = {m_handle, POLLOUT, 0};
        const int left = MillisecondsLeft(deadline);
        if (left <= 0 || ::poll(&room, 1, left) <= 0)
            return false;
    }
    return true;
}

bool Socket::Ended() {
    pollfd ready = {m_handle, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0)
        return false;
    std::uint8_t byte = 0;
    const ssize_t got = ::recv(m_handle, &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace hq5n::net
