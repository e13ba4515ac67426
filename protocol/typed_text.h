#pragma once

#include <algorithm>
#include <string_view>

namespace hq5n::protocol {

// What an operator typed, without the blanks around it: spaces and tabs there are typing, not part
// of a port name or a station number, on every platform alike.
constexpr std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A host as a typed address may name it (a serial server's, a gateway's, a broker's): letters,
// digits, dots, hyphens and, inside brackets, an IPv6 address's colons; nothing a resolver could
// take for more.
constexpr bool IsPlainHost(std::string_view host, bool bracketed) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [bracketed](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || (bracketed && c == ':');
    });
}

} // namespace hq5n::protocol
