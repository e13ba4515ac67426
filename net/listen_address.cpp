#include "net/listen_address.h"

#include <charconv>
#include <optional>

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

// The number of 16-bit groups in `part` (hex groups of one to four digits between colons, the last
// perhaps an IPv4 address, which counts two); none when it is not made so.
std::optional<int> Groups(std::string_view part, bool ipv4Last) {
    if (part.empty())
        return 0;
    for (int groups = 0;; part.remove_prefix(part.find(':') + 1)) {
        const std::size_t colon = part.find(':');
        const std::string_view group = part.substr(0, colon);
        if (colon == std::string_view::npos && ipv4Last && group.find('.') != std::string_view::npos)
            return IsIpv4(group) ? std::optional(groups + 2) : std::nullopt;
        if (group.empty() || group.size() > 4 ||
            group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            return std::nullopt;
        ++groups;
        if (colon == std::string_view::npos)
            return groups;
    }
}

// Eight groups, or fewer around one "::" that stands for those left out.
bool IsIpv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos)
        return Groups(text, true) == 8;
    const std::string_view after = text.substr(gap + 2);
    const std::optional<int> before = Groups(text.substr(0, gap), false);
    const std::optional<int> rest =
        after.find("::") == std::string_view::npos ? Groups(after, true) : std::nullopt;
    return before && rest && *before + *rest < 8;
}

} // namespace

std::string ListenAddress::Named(std::uint16_t actualPort) const {
    return (Ipv6() ? '[' + host + ']' : host) + ':' + std::to_string(actualPort);
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress address;
    std::string_view port = text;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos || !IsIpv6(text.substr(1, close - 1)))
            return std::nullopt;
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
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
