#include "net/socket_system.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hq5n::net::system {

namespace {

// A server whose cable was pulled sends nothing, not even a reset: probed after 5 s of silence,
// the connection is given up 6 s later and reads as ended. An 8-byte request goes out at once
// rather than waiting for more to fill a segment.
void SetUp(int fd) {
    const int on = 1, idle = 5, interval = 2, probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

int Start() { return 0; }

int TimedOut() { return ETIMEDOUT; }

ConnectFailure Meaning(int error) {
    switch (error) {
    case ECONNREFUSED:
        return ConnectFailure::Refused;
    case ETIMEDOUT:
        return ConnectFailure::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return ConnectFailure::Unreachable;
    default:
        return ConnectFailure::Other;
    }
}

Socket::Handle ConnectTo(const addrinfo& address, Clock::time_point deadline, int& error) {
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return Socket::kNoSocket;
    }
    error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd done = {fd, POLLOUT, 0};
            const int ready = ::poll(&done, 1, MillisecondsLeft(deadline));
            socklen_t length = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        return Socket::kNoSocket;
    }
    SetUp(fd);
    return fd;
}

void Close(Socket::Handle socket) { ::close(socket); }

int Wait(Socket::Handle socket, bool forWriting, int timeoutMs) {
    pollfd ready = {socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    return ::poll(&ready, 1, timeoutMs);
}

int ReceiveSome(Socket::Handle socket, std::uint8_t* buffer, int maximum, bool peek) {
    const ssize_t got = ::recv(socket, buffer, static_cast<std::size_t>(maximum), peek ? MSG_PEEK : 0);
    if (got >= 0)
        return static_cast<int>(got);
    return Transient(errno) ? kWouldBlock : kFailed;
}

int SendSome(Socket::Handle socket, const std::uint8_t* data, int length) {
    // MSG_NOSIGNAL: a server gone away fails the send instead of killing us by SIGPIPE.
    const ssize_t sent = ::send(socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int>(sent);
    return Transient(errno) ? kWouldBlock : kFailed;
}

} // namespace hq5n::net::system
