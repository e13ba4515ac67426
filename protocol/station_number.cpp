#include "protocol/station_number.h"

#include <charconv>

namespace hq5n::protocol {

std::optional<int> ParseStation(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (text.front() < '0' || text.front() > '9')
        return std::nullopt; // no sign
    int station = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), station);
    if (error != std::errc() || end != text.data() + text.size() || station > 255)
        return std::nullopt;
    return station;
}

} // namespace hq5n::protocol
