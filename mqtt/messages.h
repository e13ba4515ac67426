#pragma once

#include "reader/reading.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hq5n::mqtt {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = true; // the last value waits for whoever subscribes next
    // Said again, as last said, on every connection: a broker that restarted knows nothing of the
    // availability and discovery topics, which nothing else would send again.
    bool restore = false;
};

// What one reading publishes under `prefix`: each quantity at PREFIX/<station>/<kind>, and a
// reading of all values whole at PREFIX/<station>/all; a failed reading only at PREFIX/<station>/error,
// unretained, so that the last good values stay where a dashboard reads them.
std::vector<MqttMessage> ReadingMessages(const std::string& prefix, const reader::Reading& reading);

// Where the reader says whether it is there: "online", or "offline" when it ends or is lost.
std::string AvailabilityTopic(const std::string& prefix);
// Where it says whether a station answers: "online" from its first good reading, "offline" until
// then and after a run of failed ones.
std::string StationAvailabilityTopic(const std::string& prefix, std::uint8_t station);

// A station's line health, beside its values: the response time of its latest reply, in ms, and
// how many of its readings failed in the hour up to the latest.
std::string ResponseTimeTopic(const std::string& prefix, std::uint8_t station);
std::string FailuresTopic(const std::string& prefix, std::uint8_t station);
// How many readings the reader could not keep for the broker while it was away (the oldest of a
// full outbox), since it started.
std::string DroppedTopic(const std::string& prefix);
// What the Modbus TCP clients of the reader's line (--serve) asked and got, as JSON.
std::string ServingTopic(const std::string& prefix);

} // namespace hq5n::mqtt
