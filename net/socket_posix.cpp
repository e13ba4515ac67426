/*
 * Implements the system calls of the connection, and those a server needs, with POSIX sockets. The
 * sockets made here are non-blocking and close-on-exec, so sends and receives return at once and
 * waiting is left to poll, under the caller's time limit. Failures are read from errno right after
 * the call and handed on as kWouldBlock, kFailed, an error number or a Failure. A descriptor
 * returned belongs to the caller; one whose setup fails is closed here first.
 */
#include "net/socket_system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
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

// EINTR counts too: a signal broke in before any byte moved, so the connection is still good and
// the call can be repeated. The first two may be the same number on some systems, which a
// comparison allows and switch labels would not.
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

Attempt ConnectTo(const addrinfo& address, Clock::time_point deadline) {
    // Both flags are set as the socket is created, leaving no moment in which a program started by
    // another thread could inherit it.
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return {Socket::kNoSocket, errno};
    int error = 0;
    // A non-blocking connect usually fails with EINPROGRESS and goes on in the background. If it
    // succeeds at once, error stays 0 and the wait is skipped.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd done = {fd, POLLOUT, 0};
            // Becoming writable means only that the attempt is over. SO_ERROR then replaces
            // EINPROGRESS in `error` with the outcome: 0 if connected, or for example
            // ECONNREFUSED.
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
        return {Socket::kNoSocket, error};
    }
    SetUp(fd);
    return {fd, 0};
}

void Close(Socket::Handle socket) { ::close(socket); }

// poll reports a hang-up or an error even though only one event is asked for, so a broken
// connection also gives a positive result and the next receive or send reveals it. A negative
// timeout would wait without end; SendAll returns before passing one.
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

protocol::Result<Listening> ListenOn(const ListenAddress& address) {
    auto [local, size] = SocketAddressOf(address);
    socklen_t length = static_cast<socklen_t>(size);
    const int family = local.ss_family;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The chain below stops at the first step that fails, so errno belongs to that step. The
    // options come before bind because they affect whether and how the address can be bound.
    const int on = 1;
    // [::] is IPv6's every address and no more, as on Windows; 0.0.0.0 is IPv4's.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        const protocol::FailureKind kind = error == EADDRINUSE      ? protocol::FailureKind::InUse
                                           : error == EADDRNOTAVAIL ? protocol::FailureKind::Invalid
                                                                    : protocol::KindOfErrno(error);
        return protocol::Failure{kind, std::strerror(error)};
    }
    // getsockname has overwritten `local`, so if port 0 was asked for, this is the port the system
    // chose.
    return Listening{fd, PortOf(local)};
}

std::optional<Accepted> AcceptFrom(Socket::Handle listener) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Nobody waiting and a failed accept look the same to the caller: no connection this time.
    if (fd < 0)
        return std::nullopt;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return Accepted{fd, NumericHost(reinterpret_cast<const sockaddr*>(&from), static_cast<int>(length))};
}

void WaitForAny(std::vector<Watch>& sockets, int timeoutMs) {
    std::vector<pollfd> watched;
    // Room to write is watched only on request: an idle connection nearly always has it, and poll
    // would return at once every time. The entries keep the order of `sockets`, as the loop below
    // pairs them by index.
    for (const Watch& watch : sockets)
        watched.push_back({watch.socket, static_cast<short>(POLLIN | (watch.forWriting ? POLLOUT : 0)), 0});
    const bool woken = ::poll(watched.data(), watched.size(), timeoutMs) > 0;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // Both flags are rewritten for each socket, so after a timeout or a failed poll none keeps
        // news from an earlier call. A hang-up or error counts as readable, which leads the caller
        // to a read that finds the end.
        sockets[i].readable = woken && (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        sockets[i].writable = woken && (watched[i].revents & POLLOUT) != 0;
    }
}

} // namespace hq5n::net::system
