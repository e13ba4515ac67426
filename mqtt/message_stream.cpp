/*
 * Turns each reading into the MQTT messages that report it, and remembers per station what was
 * last said, so that availability, configs and failure counts go out when they change. Opening and
 * Closing frame the run; in between, For updates the station's entry first and then derives
 * messages from it. Readings must come in the order they were taken, since the counters build on
 * the reading before.
 */
#include "mqtt/message_stream.h"

#include "mqtt/discovery.h"
#include "reader/output_format.h"

#include <algorithm>
#include <utility>

namespace hq5n::mqtt {

using namespace hq5n::protocol;
using reader::Reading;

MessageStream::MessageStream(std::string prefix, const std::vector<std::uint8_t>& stations,
                             std::vector<QueryKind> kinds, std::optional<Discovery> discovery)
    : m_prefix(std::move(prefix))
    , m_kinds(std::move(kinds))
    , m_discovery(std::move(discovery)) {
    // The last count said starts at -1, which no real count equals, so a station's first reading
    // publishes its failures even when there are none.
    for (const std::uint8_t number : stations)
        m_stations.push_back({number, false, 0, std::nullopt, {}, -1});
}

MqttMessage MessageStream::StationAvailability(const Station& station) const {
    return {StationAvailabilityTopic(m_prefix, station.number), station.online ? "online" : "offline", true,
            true};
}

std::vector<MqttMessage> MessageStream::Opening() const {
    std::vector<MqttMessage> messages = {{AvailabilityTopic(m_prefix), "online", true, true}};
    for (const Station& station : m_stations) {
        messages.push_back(StationAvailability(station));
        if (m_discovery)
            for (MqttMessage& config :
                 DiscoveryMessages(*m_discovery, m_prefix, station.number, m_kinds, station.flowUnit))
                messages.push_back(std::move(config));
    }
    return messages;
}

MqttMessage MessageStream::Closing() const { return {AvailabilityTopic(m_prefix), "offline", true, true}; }

std::vector<MqttMessage> MessageStream::For(const Reading& reading) {
    std::vector<MqttMessage> messages;
    const auto station = std::find_if(m_stations.begin(), m_stations.end(),
                                      [&](const Station& s) { return s.number == reading.station; });
    if (station != m_stations.end()) {
        const bool wasOnline = station->online;
        // An online station stays online through failures 1 and 2 and goes offline at the third;
        // one good reading sets the count back to 0 and brings it online at once.
        station->failedInARow = reading.Succeeded() ? 0 : station->failedInARow + 1;
        if (reading.Succeeded())
            station->online = true;
        else if (station->failedInARow >= kFailuresUntilOffline)
            station->online = false;
        for (const Quantity& quantity : reading.reply.Quantities()) {
            const auto* unit = std::get_if<UnitCode>(&quantity.value);
            if (!unit || (station->flowUnit && station->flowUnit->code == unit->code))
                continue;
            // Configs go out when the unit first comes or changes, ahead of the values measured in
            // it.
            station->flowUnit = *unit;
            if (m_discovery && AsksForAFlow(m_kinds))
                for (MqttMessage& config :
                     DiscoveryMessages(*m_discovery, m_prefix, station->number, m_kinds, *unit))
                    messages.push_back(std::move(config));
        }
        if (station->online != wasOnline)
            messages.push_back(StationAvailability(*station));
    }
    for (MqttMessage& message : ReadingMessages(m_prefix, reading))
        messages.push_back(std::move(message));
    // A station the constructor was not given has no entry to count in: its values go out, its
    // line health does not.
    if (station == m_stations.end())
        return messages;
    // The line's health after the values: how fast this reply came, and the failures of the hour,
    // said when their count changes.
    const std::string head = "{\"time\":" + reader::JsonString(reader::ReadingTime(reading)) +
                             ",\"station\":" + std::to_string(reading.station) + ",\"value\":";
    if (reading.responseTime)
        messages.push_back({ResponseTimeTopic(m_prefix, reading.station),
                            head + reader::Milliseconds(*reading.responseTime) + "}"});
    if (!reading.Succeeded())
        station->failures.push_back(reading.time);
    // A failure at 10:00:00 still counts for a reading at 10:59:59 and is gone for one at
    // 11:00:00. Looking at the front alone relies on times that do not go back.
    while (!station->failures.empty() && station->failures.front() <= reading.time - std::chrono::hours(1))
        station->failures.pop_front();
    if (const int failed = static_cast<int>(station->failures.size()); failed != station->failuresSaid) {
        station->failuresSaid = failed;
        messages.push_back({FailuresTopic(m_prefix, reading.station), head + std::to_string(failed) + "}"});
    }
    return messages;
}

} // namespace hq5n::mqtt
