#pragma once

#include "sim/value_block.h"

#include <optional>

namespace hq5n::sim {

// Quantities held fixed, by kind; the others move with time.
using FixedValues = std::array<std::optional<double>, protocol::QK_ALL>;

// What a transmitter on a slowly varying line shows `seconds` after the simulator started: the flow
// drifts around 12.5 m3/h, the totalizer counts up with it, the loop current and the frequency
// follow it, temperature and pressure wander a little. Each station of a bus has a line of its
// own: a higher mean flow and another phase, so that a reading put under the wrong station shows.
TransmitterValues ValuesAt(double seconds, const FixedValues& fixed = {}, std::uint8_t station = 1);

} // namespace hq5n::sim
