#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hq5n::net {

// Where one of the reader's servers listens: PORT alone is loopback's, ADDR:PORT the IPv4 address
// given (0.0.0.0 for every one), [ADDR]:PORT the IPv6 address given ([::1] its loopback, [::] every
// one, IPv6 alone). An address, not a name: a server listens on what it is given, and a name may
// stand for several.
struct ListenAddress {
    std::string host = "127.0.0.1"; // without the brackets of an IPv6 address
    std::uint16_t port = 0;         // 0: one the system picks

    bool Ipv6() const { return host.find(':') != std::string::npos; }
    // As a URL names it: "127.0.0.1:502", "[::1]:502".
    std::string Named(std::uint16_t actualPort) const;
};
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

} // namespace hq5n::net
