#include "mqtt/discovery.h"

#include "protocol/quantities.h"
#include "protocol/unit_names.h"
#include "reader/output_format.h"
#include "version_number.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace hq5n::mqtt {

using namespace hq5n::protocol;
using reader::JsonString;

namespace {

// The transmitter's flow units in Home Assistant's spelling, where "m" is a metre and a minute is
// "min"; those it knows as a volume flow rate with that class. It has no class for a mass flow.
struct FlowUnit {
    std::string_view transmitter;
    std::string_view homeAssistant;
    std::string_view deviceClass;
};
// clang-format off
constexpr std::array<FlowUnit, 8> kFlowUnits = {{
    {"m3/h", "m³/h",   "volume_flow_rate"},
    {"m3/m", "m³/min", "volume_flow_rate"},
    {"l/h",  "L/h",    "volume_flow_rate"},
    {"l/m",  "L/min",  "volume_flow_rate"},
    {"t/h",  "t/h",    ""},
    {"t/m",  "t/min",  ""},
    {"kg/h", "kg/h",   ""},
    {"kg/m", "kg/min", ""},
}};
// clang-format on

// 64-bit FNV-1a: short, stable across builds and platforms, and no collision among the prefixes
// one broker will ever see.
std::string Digest(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
    return hex.data();
}

// The class and unit parts of a sensor's config.
std::string Classes(QueryKind kind, std::optional<UnitCode> flowUnit) {
    const QuantityFacts& facts = Facts(kind);
    std::string deviceClass(facts.deviceClass);
    std::string unit(facts.unit);
    if (IsFlow(kind) && flowUnit) {
        // A unit it does not know is left out rather than said wrongly.
        const std::string_view name = UnitName(flowUnit->code);
        const auto known = std::find_if(kFlowUnits.begin(), kFlowUnits.end(),
                                        [&](const FlowUnit& flow) { return flow.transmitter == name; });
        unit = known != kFlowUnits.end() ? known->homeAssistant : "";
        deviceClass = known != kFlowUnits.end() ? known->deviceClass : "";
    }
    std::string config;
    if (!deviceClass.empty())
        config += ",\"device_class\":" + JsonString(deviceClass);
    if (!facts.stateClass.empty())
        config += ",\"state_class\":" + JsonString(facts.stateClass);
    if (!unit.empty())
        config += ",\"unit_of_measurement\":" + JsonString(unit);
    return config;
}

} // namespace

std::string DeviceId(const std::string& prefix, std::uint8_t station) {
    return "hq5n_" + Digest(prefix) + "_" + std::to_string(station);
}

bool AsksForAFlow(const std::vector<QueryKind>& kinds) {
    return std::any_of(kinds.begin(), kinds.end(),
                       [](QueryKind kind) { return IsFlow(kind) || kind == QK_ALL; });
}

std::vector<MqttMessage> DiscoveryMessages(const Discovery& discovery, const std::string& prefix,
                                           std::uint8_t station, const std::vector<QueryKind>& kinds,
                                           std::optional<UnitCode> flowUnit) {
    const bool all = std::find(kinds.begin(), kinds.end(), QK_ALL) != kinds.end();
    const std::string number = std::to_string(station);
    const std::string device = DeviceId(prefix, station);
    // The device is the transmitter, whose firmware nobody here knows; the reader that announced it
    // says who it is in the origin.
    const std::string deviceJson =
        "{\"identifiers\":[\"" + device + "\"],\"name\":" +
        JsonString("HQ5N " + prefix + (discovery.english ? " station " : " 工位 ") + number) +
        ",\"model\":\"HQ5N flow transmitter\"}";
    const std::string origin = ",\"origin\":{\"name\":\"hq5n-query\",\"sw_version\":\"" HQ5N_VERSION "\"}";
    const std::string availability = "[{\"topic\":" + JsonString(AvailabilityTopic(prefix)) +
                                     "},{\"topic\":" + JsonString(StationAvailabilityTopic(prefix, station)) +
                                     "}]";
    const std::string topicHead = discovery.prefix + "/sensor/" + device + "/";
    std::vector<MqttMessage> messages;
    for (const QueryKind kind : kSingleValueKinds) {
        if (!all && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            continue;
        const std::string name(QueryName(kind));
        const std::string_view label = discovery.english ? Facts(kind).english : Facts(kind).label;
        const std::string config = "{\"name\":" + JsonString(label) + ",\"unique_id\":\"" + device + "_" +
                                   name +
                                   "\",\"state_topic\":" + JsonString(prefix + "/" + number + "/" + name) +
                                   ",\"value_template\":\"{{ value_json.value }}\"" +
                                   Classes(kind, flowUnit) + ",\"availability\":" + availability +
                                   ",\"availability_mode\":\"all\",\"device\":" + deviceJson + origin + "}";
        messages.push_back({topicHead + name + "/config", config, true, true});
    }
    // The line's health, as diagnostics of the device: there while the reader is, whether the
    // station answers or not.
    const struct {
        const char* name;
        const char* label;
        const char* english;
        std::string topic;
        const char* classes;
    } diagnostics[] = {
        {"response-ms", "响应时间", "Response time", ResponseTimeTopic(prefix, station),
         ",\"device_class\":\"duration\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"ms\""},
        {"failed-last-hour", "近一小时失败读数", "Failed readings in the last hour",
         FailuresTopic(prefix, station), ",\"state_class\":\"measurement\""},
    };
    for (const auto& diagnostic : diagnostics) {
        const std::string config =
            "{\"name\":" + JsonString(discovery.english ? diagnostic.english : diagnostic.label) +
            ",\"unique_id\":\"" + device + "_" + diagnostic.name +
            "\",\"state_topic\":" + JsonString(diagnostic.topic) +
            ",\"value_template\":\"{{ value_json.value }}\"" + diagnostic.classes +
            ",\"entity_category\":\"diagnostic\",\"availability\":[{\"topic\":" +
            JsonString(AvailabilityTopic(prefix)) +
            "}],\"availability_mode\":\"all\",\"device\":" + deviceJson + origin + "}";
        messages.push_back({topicHead + diagnostic.name + "/config", config, true, true});
    }
    return messages;
}

} // namespace hq5n::mqtt
