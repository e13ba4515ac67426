#pragma once

#include <optional>
#include <string_view>

namespace hq5n::protocol {

// A station number as typed: the whole text, blanks around it allowed, must be a decimal integer
// from 0 to 255. Anything else would address a device the operator did not choose.
std::optional<int> ParseStation(std::string_view text);

} // namespace hq5n::protocol
