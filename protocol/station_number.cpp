/*
 * Parses typed station text strictly, giving nullopt instead of a partial result. The list parser
 * cuts the text at commas, then each item at its first hyphen, and passes both ends to the
 * single-number parser, so the same limits and blanks apply there.
 */
#include "protocol/station_number.h"

#include "protocol/typed_text.h"

#include <algorithm>
#include <charconv>

namespace hq5n::protocol {

std::optional<int> ParseStation(std::string_view text) {
    text = Trimmed(text);
    if (text.empty())
        return std::nullopt;
    // from_chars accepts a leading minus, so "-0" would otherwise pass as 0.
    if (text.front() < '0' || text.front() > '9')
        return std::nullopt; // no sign
    int station = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), station);
    if (error != std::errc() || end != text.data() + text.size() || station > 255)
        return std::nullopt;
    return station;
}

std::optional<std::vector<std::uint8_t>> ParseStationList(std::string_view text) {
    std::vector<std::uint8_t> stations;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto dash = item.find('-');
        const std::optional<int> low = ParseStation(item.substr(0, dash));
        // A lone "7" becomes the range 7 to 7, while "1-" fails on its empty upper end.
        const std::optional<int> high =
            dash == std::string_view::npos ? low : ParseStation(item.substr(dash + 1));
        if (!low || !high || *high < *low)
            return std::nullopt;
        // The counter is an int because a uint8_t would wrap after 255 and never end the loop.
        for (int station = *low; station <= *high; ++station) {
            if (std::find(stations.begin(), stations.end(), station) != stations.end())
                return std::nullopt;
            stations.push_back(static_cast<std::uint8_t>(station));
        }
        if (comma == std::string_view::npos)
            return stations;
        text.remove_prefix(comma + 1);
    }
}

} // namespace hq5n::protocol
