#pragma once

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

} // namespace hq5n::protocol
