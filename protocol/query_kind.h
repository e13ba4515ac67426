#pragma once

namespace hq5n::protocol {

// The ten questions the configurator can put to the transmitter, in catalogue order.
enum QueryKind : int {
    QK_INSTANT_FLOW,
    QK_WORKING_FLOW,
    QK_TOTAL_LOW,
    QK_TOTAL_HIGH,
    QK_TEMPERATURE,
    QK_PRESSURE,
    QK_FREQUENCY,
    QK_CURRENT,
    QK_UNIT,
    QK_ALL,
};

inline constexpr int QK_COUNT = QK_ALL + 1;

} // namespace hq5n::protocol
