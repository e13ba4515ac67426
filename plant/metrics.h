#pragma once

#include "plant/station_board.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace hq5n::plant {

// The stations' figures in Prometheus' text exposition format: a gauge per station and quantity,
// in the base unit Prometheus names it by (a flow in cubic metres or grams a second, a pressure
// in pascals, a current in amperes); whether each answers; counters of readings and of failures by
// kind; a histogram of response times; and, where readings go to a broker, how many wait for it.
// A flow whose unit was never read has no gauge: no unit, no name; nor has a quantity whose latest
// reading failed, so that a transmitter gone quiet is a gap in Prometheus, not its last value.
std::string MetricsText(const std::map<std::uint8_t, StationState>& stations,
                        std::optional<std::size_t> outbox);

} // namespace hq5n::plant
