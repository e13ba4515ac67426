#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hq5n::protocol {

// A station number as typed: the whole text, blanks around it allowed, must be a decimal integer
// from 0 to 255. Anything else would address a device the operator did not choose.
std::optional<int> ParseStation(std::string_view text);

// The stations of one bus, as "1,3,5-9": numbers and ascending ranges of them, in the order given,
// each once. Asking a station twice a round would be a typing error, never a wish.
std::optional<std::vector<std::uint8_t>> ParseStationList(std::string_view text);

} // namespace hq5n::protocol
