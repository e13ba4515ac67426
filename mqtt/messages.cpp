/*
 * Renders a reading as MQTT messages and builds the topic names under the prefix. The reader's own
 * topics sit directly under it and a station's one level deeper, so the status of the reader and
 * that of station 3 are PREFIX/status and PREFIX/3/status.
 */
#include "mqtt/messages.h"

#include "protocol/quantities.h"
#include "reader/output_format.h"

namespace hq5n::mqtt {

using namespace hq5n::reader;
using namespace hq5n::protocol;

std::vector<MqttMessage> ReadingMessages(const std::string& prefix, const Reading& reading) {
    // std::to_string takes the station as a number, not as a character: prefix "a" and station 7
    // give "a/7/".
    const std::string station = prefix + '/' + std::to_string(reading.station) + '/';
    std::string whole = FormatReading(OutputFormat::Json, reading, false);
    whole.pop_back(); // the line's end
    if (!reading.Succeeded())
        return {{station + "error", whole, false}};
    std::vector<MqttMessage> messages;
    for (const Quantity& quantity : reading.reply.Quantities())
        messages.push_back(
            {station + std::string(QueryName(quantity.kind)), QuantityJson(reading, quantity)});
    // The whole follows its parts: each quantity has already gone to its own topic above.
    if (reading.kind == QK_ALL)
        messages.push_back({station + "all", whole});
    return messages;
}

std::string AvailabilityTopic(const std::string& prefix) { return prefix + "/status"; }

std::string StationAvailabilityTopic(const std::string& prefix, std::uint8_t station) {
    return prefix + '/' + std::to_string(station) + "/status";
}

std::string ResponseTimeTopic(const std::string& prefix, std::uint8_t station) {
    return prefix + '/' + std::to_string(station) + "/response-ms";
}

std::string FailuresTopic(const std::string& prefix, std::uint8_t station) {
    return prefix + '/' + std::to_string(station) + "/failed-last-hour";
}

std::string DroppedTopic(const std::string& prefix) { return prefix + "/dropped-readings"; }
std::string ServingTopic(const std::string& prefix) { return prefix + "/serving"; }

} // namespace hq5n::mqtt
