#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hq5n::net {

// Where one of the reader's servers listens: PORT alone is loopback's, ADDR:PORT the IPv4 address
// given (0.0.0.0 for every one). An address, not a name: a server listens on what it is given, and
// a name may stand for several.
struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0; // 0: one the system picks
};
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

} // namespace hq5n::net
