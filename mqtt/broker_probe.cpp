/*
 * Tries a TCP connection to the broker and gives any failure a reason in the system's words.
 * ReachBroker uses ConnectToBroker and differs in closing the connection at once.
 */
#include "mqtt/broker_probe.h"

#include "net/socket.h"

#include <cstring>
#include <netdb.h>
#include <unistd.h>

namespace hq5n::mqtt {

protocol::Result<int> ConnectToBroker(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds timeout,
                                      const std::function<bool()>& stopping) {
    net::Socket socket;
    // An unknown host carries a getaddrinfo code and the other failures an errno value, so each
    // kind needs its own function for the text.
    if (const std::optional<net::ConnectError> error = socket.Connect(host, port, timeout, stopping)) {
        // The system's own words: the outlet says whose they are.
        if (error->failure == net::ConnectFailure::UnknownHost)
            return protocol::Failure{protocol::FailureKind::Missing, gai_strerror(error->code)};
        return protocol::Failure{protocol::FailureKind::Unreached, std::strerror(error->code)};
    }
    // Hands the descriptor over to the caller, who has to close it.
    return socket.Release();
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
