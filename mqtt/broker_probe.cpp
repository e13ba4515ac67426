#include "mqtt/broker_probe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hq5n::mqtt {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 100;

// 0 once connected, and the socket in `connected`, else the error number.
int ConnectOnce(const addrinfo& address, Clock::time_point deadline, const std::function<bool()>& stopping,
                int& connected) {
    const int fd =
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return errno;
    int error = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        while (error == EINPROGRESS) {
            if (Clock::now() >= deadline || stopping()) {
                error = ETIMEDOUT;
                break;
            }
            pollfd waiting{fd, POLLOUT, 0};
            if (poll(&waiting, 1, kSliceMs) > 0) {
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
    }
    if (error == 0)
        connected = fd;
    else
        close(fd);
    return error;
}

} // namespace

protocol::Result<int> ConnectToBroker(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds timeout,
                                      const std::function<bool()>& stopping) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0)
        return protocol::Failure{protocol::FailureKind::Missing, gai_strerror(error)};
    const auto deadline = Clock::now() + timeout;
    int error = ETIMEDOUT;
    int connected = -1;
    for (const addrinfo* address = found; address && error != 0; address = address->ai_next)
        error = ConnectOnce(*address, deadline, stopping, connected);
    freeaddrinfo(found);
    if (error != 0)
        return protocol::Failure{protocol::FailureKind::Unreached, std::strerror(error)};
    return connected;
}

protocol::Status ReachBroker(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                             const std::function<bool()>& stopping) {
    const protocol::Result<int> connected = ConnectToBroker(host, port, timeout, stopping);
    if (!connected)
        return connected.Error();
    close(*connected);
    return protocol::Done{};
}

} // namespace hq5n::mqtt
