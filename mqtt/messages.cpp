#include "mqtt/messages.h"

#include "protocol/quantities.h"
#include "reader/output_format.h"

#include <algorithm>
#include <cctype>

namespace hq5n::mqtt {

using namespace hq5n::reader;

using namespace hq5n::protocol;

std::vector<MqttMessage> ReadingMessages(const std::string& prefix, const Reading& reading) {
    const std::string station = prefix + '/' + std::to_string(reading.station) + '/';
    std::string whole = FormatReading(OutputFormat::Json, reading, false);
    whole.pop_back(); // the line's end
    if (!reading.Succeeded())
        return {{station + "error", whole, false}};
    std::vector<MqttMessage> messages;
    for (const Quantity& quantity : reading.reply.Quantities())
        messages.push_back(
            {station + std::string(QueryName(quantity.kind)), QuantityJson(reading, quantity)});
    if (reading.kind == QK_ALL)
        messages.push_back({station + "all", whole});
    return messages;
}

namespace {

// Home Assistant's ids take letters, digits and underscores only.
std::string Id(std::string_view text) {
    std::string id;
    for (const char c : text)
        id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id;
}

} // namespace

std::vector<MqttMessage> DiscoveryMessages(const std::string& prefix,
                                           const std::vector<std::uint8_t>& stations,
                                           const std::vector<QueryKind>& kinds) {
    std::vector<QueryKind> quantities;
    for (const QueryKind kind : kSingleValueKinds)
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end() ||
            std::find(kinds.begin(), kinds.end(), QK_ALL) != kinds.end())
            quantities.push_back(kind);
    std::vector<MqttMessage> messages;
    for (const std::uint8_t station : stations) {
        const std::string number = std::to_string(station);
        const std::string device = "hq5n_" + Id(prefix) + "_" + number;
        for (const QueryKind kind : quantities) {
            const std::string name(QueryName(kind));
            const std::string id = device + "_" + Id(name);
            std::string config = "{\"name\":" + JsonString(Facts(kind).label) + ",\"unique_id\":\"" + id +
                                 "\",\"state_topic\":" + JsonString(prefix + "/" + number + "/" + name) +
                                 ",\"value_template\":\"{{ value_json.value }}\"";
            if (!Facts(kind).unit.empty())
                config += ",\"unit_of_measurement\":" + JsonString(Facts(kind).unit);
            config += ",\"availability_topic\":" + JsonString(AvailabilityTopic(prefix)) +
                      ",\"device\":{\"identifiers\":[\"" + device +
                      "\"],\"name\":" + JsonString("HQ5N " + prefix + " 工位 " + number) +
                      ",\"model\":\"HQ5N flow transmitter\"}}";
            messages.push_back({"homeassistant/sensor/" + device + "/" + Id(name) + "/config", config});
        }
    }
    return messages;
}

std::string AvailabilityTopic(const std::string& prefix) { return prefix + "/status"; }

} // namespace hq5n::mqtt
