#pragma once

#include "protocol/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace hq5n::mqtt {

// Whether anything accepts a TCP connection at `host`:`port` within `timeout`, tried before
// libmosquitto connects: its own connect either blocks without bound on a host that does not
// answer or, over TLS, spins until a deadline on a port where nothing listens. The reason on
// failure is the system's. `stopping` cuts the wait short.
protocol::Status ReachBroker(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                             const std::function<bool()>& stopping);
// The same, with the connection kept: a non-blocking socket that the caller closes.
protocol::Result<int> ConnectToBroker(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds timeout,
                                      const std::function<bool()>& stopping);

} // namespace hq5n::mqtt
