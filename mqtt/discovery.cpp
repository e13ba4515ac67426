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

// How Home Assistant classes each quantity. The flows' class depends on their unit; the unit
// itself is a plain text sensor, since a code the transmitter may add reads as its number.
struct SensorClass {
    QueryKind kind;
    std::string_view deviceClass; // empty: none fits
    std::string_view stateClass;  // empty: not a number
};

// clang-format off
constexpr std::array<SensorClass, 9> kSensorClasses = {{
    {QK_INSTANT_FLOW, "",            "measurement"},
    {QK_WORKING_FLOW, "",            "measurement"},
    {QK_TOTAL_LOW,    "",            "total_increasing"},
    {QK_TOTAL_HIGH,   "",            "total_increasing"},
    {QK_TEMPERATURE,  "temperature", "measurement"},
    {QK_PRESSURE,     "pressure",    "measurement"},
    {QK_FREQUENCY,    "frequency",   "measurement"},
    {QK_CURRENT,      "current",     "measurement"},
    {QK_UNIT,         "",            ""},
}};

// The transmitter's flow units that Home Assistant knows as a volume flow rate, in its spelling.
// It has no class for a mass flow: those keep the transmitter's unit and no class.
struct FlowUnit {
    std::string_view transmitter;
    std::string_view homeAssistant;
};
constexpr std::array<FlowUnit, 4> kVolumeFlowUnits = {{
    {"m3/h", "m³/h"},
    {"m3/m", "m³/min"},
    {"l/h",  "L/h"},
    {"l/m",  "L/min"},
}};
// clang-format on

const SensorClass& ClassOf(QueryKind kind) {
    return *std::find_if(kSensorClasses.begin(), kSensorClasses.end(),
                         [kind](const SensorClass& sensor) { return sensor.kind == kind; });
}

bool IsFlow(QueryKind kind) { return kind == QK_INSTANT_FLOW || kind == QK_WORKING_FLOW; }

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
    const SensorClass& sensor = ClassOf(kind);
    std::string deviceClass(sensor.deviceClass);
    std::string unit(Facts(kind).unit);
    if (IsFlow(kind) && flowUnit) {
        unit = UnitName(flowUnit->code);
        const auto known = std::find_if(kVolumeFlowUnits.begin(), kVolumeFlowUnits.end(),
                                        [&](const FlowUnit& flow) { return flow.transmitter == unit; });
        if (known != kVolumeFlowUnits.end()) {
            deviceClass = "volume_flow_rate";
            unit = known->homeAssistant;
        } else if (unit == kUnknownUnit) {
            unit.clear();
        }
    }
    std::string config;
    if (!deviceClass.empty())
        config += ",\"device_class\":" + JsonString(deviceClass);
    if (!sensor.stateClass.empty())
        config += ",\"state_class\":" + JsonString(sensor.stateClass);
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

std::vector<MqttMessage> DiscoveryMessages(const std::string& prefix, std::uint8_t station,
                                           const std::vector<QueryKind>& kinds,
                                           std::optional<UnitCode> flowUnit) {
    const bool all = std::find(kinds.begin(), kinds.end(), QK_ALL) != kinds.end();
    const std::string number = std::to_string(station);
    const std::string device = DeviceId(prefix, station);
    const std::string deviceJson =
        "{\"identifiers\":[\"" + device + "\"],\"name\":" + JsonString("HQ5N " + prefix + " 工位 " + number) +
        ",\"model\":\"HQ5N flow transmitter\",\"sw_version\":\"" HQ5N_VERSION "\"}";
    const std::string availability = "[{\"topic\":" + JsonString(AvailabilityTopic(prefix)) +
                                     "},{\"topic\":" + JsonString(StationAvailabilityTopic(prefix, station)) +
                                     "}]";
    std::vector<MqttMessage> messages;
    for (const QueryKind kind : kSingleValueKinds) {
        if (!all && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            continue;
        const std::string name(QueryName(kind));
        const std::string config = "{\"name\":" + JsonString(Facts(kind).label) + ",\"unique_id\":\"" +
                                   device + "_" + name +
                                   "\",\"state_topic\":" + JsonString(prefix + "/" + number + "/" + name) +
                                   ",\"value_template\":\"{{ value_json.value }}\"" +
                                   Classes(kind, flowUnit) + ",\"availability\":" + availability +
                                   ",\"availability_mode\":\"all\",\"device\":" + deviceJson + "}";
        messages.push_back({"homeassistant/sensor/" + device + "/" + name + "/config", config, true, true});
    }
    // The line's health, as diagnostics of the device: there while the reader is, whether the
    // station answers or not.
    const struct {
        const char* name;
        const char* label;
        std::string topic;
        const char* classes;
    } diagnostics[] = {
        {"response-ms", "响应时间", ResponseTimeTopic(prefix, station),
         ",\"device_class\":\"duration\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"ms\""},
        {"failed-last-hour", "近一小时失败读数", FailuresTopic(prefix, station),
         ",\"state_class\":\"measurement\""},
    };
    for (const auto& diagnostic : diagnostics) {
        const std::string config = "{\"name\":" + JsonString(diagnostic.label) + ",\"unique_id\":\"" +
                                   device + "_" + diagnostic.name +
                                   "\",\"state_topic\":" + JsonString(diagnostic.topic) +
                                   ",\"value_template\":\"{{ value_json.value }}\"" + diagnostic.classes +
                                   ",\"entity_category\":\"diagnostic\",\"availability\":[{\"topic\":" +
                                   JsonString(AvailabilityTopic(prefix)) +
                                   "}],\"availability_mode\":\"all\",\"device\":" + deviceJson + "}";
        messages.push_back(
            {"homeassistant/sensor/" + device + "/" + diagnostic.name + "/config", config, true, true});
    }
    return messages;
}

} // namespace hq5n::mqtt
