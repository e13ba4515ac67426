#pragma once

#include "language/translation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hq5n::net {

// A serial line behind a serial device server, as an operator types it into the port box.
struct NetworkAddress {
    enum class Mode {
        Raw,       // tcp://HOST:PORT: the bytes as they are; the server's own setting decides the speed
        Rfc2217,   // rfc2217://HOST:PORT: telnet with COM-port control, so the speed is set from here
        ModbusTcp, // modbus-tcp://HOST[:PORT]: a Modbus TCP gateway, port 502 unless given
    };
    Mode mode = Mode::Raw;
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0;
};

// True when `name` asks for a network port rather than a serial device: it starts with tcp://,
// rfc2217:// or modbus-tcp://, in any case. Such a name is never opened as a file.
bool IsNetworkPortName(std::string_view name);

// The address in a network port name; nothing when it is not one or is malformed (no host, a port
// outside 1 to 65535, anything after the port).
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view name);

// "host:port", an IPv6 address in brackets, as messages name a server.
std::string HostAndPort(const std::string& host, std::uint16_t port);

// How the operator is told to write one, in UTF-8.
inline constexpr const char* kNetworkAddressForm =
    language::Translatable("网络端口应写作 tcp://主机:端口、rfc2217://主机:端口 或 modbus-tcp://主机[:端口]");

} // namespace hq5n::net
