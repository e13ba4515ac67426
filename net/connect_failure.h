#pragma once

#include "protocol/result.h"

#include <cstdint>
#include <string>

namespace hq5n::net {

enum class ConnectFailure { UnknownHost, Refused, TimedOut, Unreachable, Other };

// Why a connection could not be made: what it comes to, and the system's own error number (the
// resolver's, where the host is unknown).
struct ConnectError {
    ConnectFailure failure;
    int code;
};

// A serial device server or gateway that could not be reached, said for the operator in UTF-8;
// the system's number is said only where no plainer words fit.
protocol::Failure ServerUnreached(const std::string& host, std::uint16_t port, const ConnectError& error);

} // namespace hq5n::net
