#include "net/listen_address.h"

#include <charconv>

namespace hq5n::net {

namespace {

// A decimal number of `text` from 0 to `highest`, all of it.
std::optional<unsigned> Number(std::string_view text, unsigned highest) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > highest)
        return std::nullopt;
    return number;
}

// Four numbers of 0 to 255 and the dots between them.
bool IsIpv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || dot > 3 || !Number(text.substr(0, dot), 255))
            return false;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return text.empty();
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress address;
    std::string_view port = text;
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        if (!IsIpv4(text.substr(0, colon)))
            return std::nullopt;
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    const std::optional<unsigned> number = Number(port, 65535);
    if (!number)
        return std::nullopt;
    address.port = static_cast<std::uint16_t>(*number);
    return address;
}

} // namespace hq5n::net
