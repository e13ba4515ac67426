#include "mqtt/messages.h"
#include "mqtt/target.h"

#include <gtest/gtest.h>

using namespace hq5n::mqtt;
using namespace hq5n::reader;
using namespace hq5n::protocol;

namespace {

TEST(MqttTarget, NamesABrokerAndAPrefixAndNoSecret) {
    const struct {
        const char* url;
        const char* target; // as Url() gives it back, or the start of the problem
        bool valid;
    } rows[] = {
        {"mqtt://broker/plant", "mqtt://broker:1883/plant", true},
        {"mqtts://broker.plant.example/a/b", "mqtts://broker.plant.example:8883/a/b", true},
        {"mqtt://10.0.0.2:1884/hall-1", "mqtt://10.0.0.2:1884/hall-1", true},
        {"mqtt://[::1]:1885/x", "mqtt://[::1]:1885/x", true},
        {"mqtt://[::1]/x", "mqtt://[::1]:1883/x", true},
        {"mqtt://user:pw@broker/plant", "--mqtt takes no user name or password", false},
        {"mqtt://broker", "--mqtt needs a topic prefix", false},
        {"mqtt://broker/", "--mqtt needs a topic prefix", false},
        {"mqtt://broker/a/#", "--mqtt needs a topic prefix", false},
        {"mqtt://broker/a/+/b", "--mqtt needs a topic prefix", false},
        {"mqtt://broker/a//b", "--mqtt needs a topic prefix", false},
        {"mqtt://broker:0/a", "--mqtt: the broker's port", false},
        {"mqtt://broker:x/a", "--mqtt: the broker's port", false},
        {"mqtt://:1883/a", "--mqtt names no broker host", false},
        {"mqtt://[::1/a", "--mqtt names no broker host", false},
        {"http://broker/a", "--mqtt must be", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        std::string problem;
        const std::optional<MqttTarget> target = ParseMqttTarget(row.url, problem);
        ASSERT_EQ(target.has_value(), row.valid) << problem;
        if (target)
            EXPECT_EQ(target->Url(), row.target);
        else
            EXPECT_TRUE(problem.starts_with(row.target)) << problem;
    }
}

Reading StationReading(QueryKind kind, std::initializer_list<Quantity> quantities) {
    Reading reading;
    reading.time = std::chrono::system_clock::from_time_t(1798187400); // 2026-12-25T08:30:00Z
    reading.station = 7;
    reading.kind = kind;
    reading.reply.status = ReplyStatus::Values;
    for (const Quantity& quantity : quantities)
        reading.reply.quantities[reading.reply.quantityCount++] = quantity;
    return reading;
}

TEST(MqttMessages, EachQuantityUnderItsStationAndAFailureApart) {
    const auto all = ReadingMessages(
        "plant",
        StationReading(QK_ALL, {{QK_INSTANT_FLOW, 12.5f}, {QK_TEMPERATURE, -10.0f}, {QK_UNIT, UnitCode{0}}}));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].topic, "plant/7/instant-flow");
    EXPECT_EQ(all[0].payload,
              R"({"time":"2026-12-25T08:30:00.000Z","station":7,"value":12.5,"unit":"m3/h"})");
    EXPECT_EQ(all[1].payload, R"({"time":"2026-12-25T08:30:00.000Z","station":7,"value":-10,"unit":"°C"})");
    EXPECT_EQ(all[2].payload, R"({"time":"2026-12-25T08:30:00.000Z","station":7,"value":"m3/h"})");
    EXPECT_EQ(all[3].topic, "plant/7/all");
    EXPECT_TRUE(all[3].payload.starts_with(R"({"time":"2026-12-25T08:30:00.000Z","station":7,"kind":"all")"));
    for (const MqttMessage& message : all)
        EXPECT_TRUE(message.retain) << message.topic;

    // A flow without the unit in the same reading has none; a single value has no combined message.
    const auto flow = ReadingMessages("plant", StationReading(QK_INSTANT_FLOW, {{QK_INSTANT_FLOW, 1.0f}}));
    ASSERT_EQ(flow.size(), 1u);
    EXPECT_EQ(flow[0].payload, R"({"time":"2026-12-25T08:30:00.000Z","station":7,"value":1})");

    Reading failed = StationReading(QK_UNIT, {});
    failed.reply = {};
    failed.error = ReadingError::NoResponse;
    failed.errorText = "未获得变送器响应!";
    const auto error = ReadingMessages("plant", failed);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].topic, "plant/7/error");
    EXPECT_FALSE(error[0].retain) << "the last good values stay";
    EXPECT_NE(error[0].payload.find(R"("error_kind":"no-response")"), std::string::npos);
}

TEST(MqttMessages, HomeAssistantFindsEveryQuantityOfEveryStation) {
    const auto messages = DiscoveryMessages("plant/hall-1", {3, 12}, {QK_TEMPERATURE, QK_UNIT});
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].topic, "homeassistant/sensor/hq5n_plant_hall_1_3/temperature/config");
    EXPECT_EQ(
        messages[0].payload,
        R"({"name":"温度","unique_id":"hq5n_plant_hall_1_3_temperature","state_topic":"plant/hall-1/3/temperature",)"
        R"("value_template":"{{ value_json.value }}","unit_of_measurement":"°C",)"
        R"("availability_topic":"plant/hall-1/status","device":{"identifiers":["hq5n_plant_hall_1_3"],)"
        R"("name":"HQ5N plant/hall-1 工位 3","model":"HQ5N flow transmitter"}})");
    EXPECT_EQ(messages[1].topic, "homeassistant/sensor/hq5n_plant_hall_1_3/unit/config");
    EXPECT_EQ(messages[1].payload.find("unit_of_measurement"), std::string::npos) << "a unit has none";
    EXPECT_EQ(messages[3].topic, "homeassistant/sensor/hq5n_plant_hall_1_12/unit/config");
    EXPECT_TRUE(messages[3].retain);
    // All values announce all nine quantities.
    EXPECT_EQ(DiscoveryMessages("p", {1}, {QK_ALL, QK_UNIT}).size(), 9u);
}

} // namespace
