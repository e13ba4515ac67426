#pragma once

#include <cstdint>
#include <string>

namespace hq5n::net {

enum class ConnectFailure { UnknownHost, Refused, TimedOut, Unreachable, Other };

// Why a serial device server could not be reached, for the operator in UTF-8; `code` is the
// system's own error number, said only where no plainer words fit.
std::string ConnectFailureReason(const std::string& host, std::uint16_t port, ConnectFailure failure,
                                 int code);

} // namespace hq5n::net
