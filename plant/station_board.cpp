/*
 * Folds each reading into its station's running state and hands out copies of it. Add and Snapshot
 * share the map under one mutex, so a copy never shows a half-applied reading.
 */
#include "plant/station_board.h"

#include "reader/output_format.h"

#include <algorithm>

namespace hq5n::plant {

using namespace hq5n::protocol;

namespace {

constexpr auto kFailureWindow = std::chrono::hours(1);

// Trims from the front alone, relying on oldest-first order. At 12:00 a failure from 10:59 goes
// and one from 11:00 stays.
void Forget(std::deque<std::pair<Time, ReadingError>>& failures, Time now) {
    while (!failures.empty() && failures.front().first < now - kFailureWindow)
        failures.pop_front();
}

} // namespace

void StationBoard::Add(const reader::Reading& reading) {
    const std::lock_guard lock(m_mutex);
    StationState& station = m_stations[reading.station];
    station.lastReading = reading.time;
    // A failed reading that has a response time still counts as online.
    station.online = reading.Succeeded() || reading.responseTime.has_value();
    ++station.readings;
    if (reading.responseTime) {
        station.responseTime = reading.responseTime;
        const double seconds = std::chrono::duration<double>(*reading.responseTime).count();
        // The first bound not below the time: 0.043 s goes to 0.05, index 3. Times above 2.5 s get
        // no bucket but still count in `responses`.
        const auto bucket = std::ranges::lower_bound(kResponseBuckets, seconds);
        if (bucket != kResponseBuckets.end())
            ++station.responseCounts[static_cast<std::size_t>(bucket - kResponseBuckets.begin())];
        ++station.responses;
        station.responseSeconds += seconds;
    }
    if (!reading.Succeeded()) {
        station.failures.emplace_back(reading.time, reading.error);
        ++station.failed[reading.error];
        // What was read before stays shown, with its time, but is no longer what the transmitter
        // says: a figure scraped now must not carry it on as if it were.
        for (std::size_t kind = 0; kind < station.values.size(); ++kind)
            if (station.values[kind] &&
                (reading.kind == QK_ALL || static_cast<std::size_t>(reading.kind) == kind))
                station.values[kind]->current = false;
    }
    Forget(station.failures, reading.time);
    // Must follow the marking above: what this reply brought becomes current again.
    for (const Quantity& quantity : reading.reply.Quantities())
        station.values[static_cast<std::size_t>(quantity.kind)] =
            StationState::Shown{quantity.value, reading.time};
    if (const std::string unit = reader::FlowUnit(reading); !unit.empty())
        station.flowUnit = unit;
}

std::map<std::uint8_t, StationState> StationBoard::Snapshot(Time now) const {
    std::map<std::uint8_t, StationState> stations;
    {
        const std::lock_guard lock(m_mutex);
        stations = m_stations;
    }
    // Trimmed on the copy, outside the lock, so old failures vanish even when no new readings
    // arrive.
    for (auto& [number, station] : stations)
        Forget(station.failures, now);
    return stations;
}

} // namespace hq5n::plant
