#pragma once

#include "reader/reading.h"

#include <string>
#include <vector>

namespace hq5n::mqtt {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = true; // the last value waits for whoever subscribes next
};

// What one reading publishes under `prefix`: each quantity at PREFIX/<station>/<kind>, and a
// reading of all values whole at PREFIX/<station>/all; a failed reading only at PREFIX/<station>/error,
// unretained, so that the last good values stay where a dashboard reads them.
std::vector<MqttMessage> ReadingMessages(const std::string& prefix, const reader::Reading& reading);

// Home Assistant's discovery messages for the quantities of `kinds` on each of `stations`, each
// a sensor of a device per station, so that they appear without configuration; retained, under
// homeassistant/sensor/.
std::vector<MqttMessage> DiscoveryMessages(const std::string& prefix,
                                           const std::vector<std::uint8_t>& stations,
                                           const std::vector<protocol::QueryKind>& kinds);

// Where the reader says whether it is there: "online", or "offline" when it ends or is lost.
std::string AvailabilityTopic(const std::string& prefix);

} // namespace hq5n::mqtt
