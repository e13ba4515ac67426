#include "sim/moving_values.h"

#include <cmath>
#include <numbers>

namespace hq5n::sim {

using namespace hq5n::protocol;

namespace {

constexpr double kMeanFlow = 12.5;        // m3/h
constexpr double kSwing = 2.0;            // m3/h
constexpr double kPeriod = 60.0;          // s
constexpr double kFullScaleFlow = 25.0;   // m3/h at 20 mA
constexpr double kPulsesPerM3h = 10.0;    // Hz per m3/h
constexpr double kWorkingFactor = 1.12;   // flow at working conditions over flow at standard conditions
constexpr double kStartTotal = 12345.678; // m3
constexpr double kStationStep = 1.0;      // m3/h more mean flow for each station after the first
constexpr double kStationPhase = 7.0;     // s of the flow's period between neighbouring stations
constexpr double kStationTotal = 1000.0;  // m3 more on the totalizer for each station after the first

constexpr double kOmega = 2.0 * std::numbers::pi / kPeriod;

double Wave(double seconds, double period) { return std::sin(2.0 * std::numbers::pi * seconds / period); }

} // namespace

TransmitterValues ValuesAt(double seconds, const FixedValues& fixed, std::uint8_t station) {
    // Ten stations in a row have ten different flows, all below full scale.
    const int other = (station + 255) % 256 % 10;
    const double mean = kMeanFlow + kStationStep * other;
    const double phase = kStationPhase * other;
    const double flow = mean + kSwing * std::sin(kOmega * (seconds + phase));
    // The integral of the flow above, in m3: the flow is per hour.
    const double total =
        kStartTotal + kStationTotal * other +
        (mean * seconds +
         kSwing / kOmega * (std::cos(kOmega * phase) - std::cos(kOmega * (seconds + phase)))) /
            3600.0;

    TransmitterValues values{};
    values[QK_INSTANT_FLOW] = flow;
    values[QK_WORKING_FLOW] = flow * kWorkingFactor;
    // The low part shows the totalizer below 1000 m3 to the litre, the high part counts thousands.
    values[QK_TOTAL_LOW] = std::fmod(total, 1000.0);
    values[QK_TOTAL_HIGH] = std::floor(total / 1000.0);
    values[QK_TEMPERATURE] = 23.4 + 0.5 * Wave(seconds, 300.0);
    values[QK_PRESSURE] = 101.3 + 0.8 * Wave(seconds, 90.0);
    values[QK_FREQUENCY] = flow * kPulsesPerM3h;
    values[QK_CURRENT] = 4.0 + 16.0 * flow / kFullScaleFlow;
    values[QK_UNIT] = 0; // m3/h

    for (std::size_t k = 0; k < values.size(); ++k)
        if (fixed[k])
            values[k] = *fixed[k];
    return values;
}

} // namespace hq5n::sim
