/*
 * Checks what is said over MQTT, from the target's URL to the single payload. Readings made up
 * here are turned into value and error messages, units and stations into Home Assistant sensor
 * configs, and a MessageStream joins both with the availability of its stations. The stream keeps
 * state from one reading to the next, so in its tests the order of the calls is part of what is
 * checked. Helpers reduce the messages to topics, to one config or to the diagnostics, so that a
 * comparison shows just the part it is about. The pauses between retries come last.
 */
#include "mqtt/discovery.h"
#include "mqtt/message_stream.h"
#include "mqtt/messages.h"
#include "mqtt/publisher.h"
#include "mqtt/target.h"
#include "version_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace hq5n::mqtt;
using namespace hq5n::reader;
using namespace hq5n::protocol;

namespace {

// The port left out follows from the scheme, 1883 for mqtt and 8883 for mqtts, and Url() always
// writes it out. Refused rows hold just the start of the message, so different mistakes can share
// one: a missing prefix, an empty level and the wildcards # and + are all answered by the need for
// a topic prefix.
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
        {"mqtt://localhost/x", "mqtt://localhost:1883/x", true},
        {"mqtt://127.0.0.2/x", "mqtt://127.0.0.2:1883/x", true},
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
        const Result<MqttTarget> target = ParseMqttTarget(row.url);
        ASSERT_EQ(static_cast<bool>(target), row.valid) << target.Reason();
        if (target) {
            EXPECT_EQ(target->Url(), row.target);
            // A password to a broker elsewhere crosses a network.
            EXPECT_EQ(target->OnThisMachine(),
                      target->host == "::1" || target->host == "localhost" || target->host == "127.0.0.2");
        } else
            EXPECT_TRUE(target.Reason().starts_with(row.target)) << target.Reason();
    }
}

// A successful answer of station 7 at a fixed moment, so that the expected payloads can be written
// out whole, time included. The quantities fill items from the front, and count ends as their
// number.
Reading StationReading(QueryKind kind, std::initializer_list<Quantity> quantities) {
    Reading reading;
    reading.time = std::chrono::system_clock::from_time_t(1798187400); // 2026-12-25T08:30:00Z
    reading.station = 7;
    reading.kind = kind;
    reading.reply.status = ReplyStatus::Values;
    for (const Quantity& quantity : quantities)
        reading.reply.values.items[reading.reply.values.count++] = quantity;
    return reading;
}

TEST(MqttMessages, EachQuantityUnderItsStationAndAFailureApart) {
    // Three quantities give three messages and then the combined one, in the order of the reading.
    // The flow is given in m3/h although the unit stands last in the list, so the whole reading is
    // searched for it before the flow is written.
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
    // Takes back the status Values set by StationReading, so that the reading carries nothing but
    // its error.
    failed.reply = {};
    failed.error = ReadingError::NoResponse;
    failed.errorText = "未获得变送器响应!";
    const auto error = ReadingMessages("plant", failed);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].topic, "plant/7/error");
    EXPECT_FALSE(error[0].retain) << "the last good values stay";
    EXPECT_NE(error[0].payload.find(R"("error_kind":"no-response")"), std::string::npos);
}

// What Home Assistant's MQTT sensor schema takes, and the units each device class allows.
const std::map<QString, QJsonValue::Type> kSensorFields = {
    {"name", QJsonValue::String},
    {"unique_id", QJsonValue::String},
    {"state_topic", QJsonValue::String},
    {"value_template", QJsonValue::String},
    {"unit_of_measurement", QJsonValue::String},
    {"device_class", QJsonValue::String},
    {"state_class", QJsonValue::String},
    {"availability", QJsonValue::Array},
    {"availability_mode", QJsonValue::String},
    {"device", QJsonValue::Object},
    {"entity_category", QJsonValue::String},
    {"origin", QJsonValue::Object},
};
// ExpectSensorSchema fails on a device class that is not listed here, so a new class has to be
// entered together with the units it may have.
const std::map<QString, QStringList> kClassUnits = {
    {"temperature", {"°C"}},
    {"pressure", {"kPa"}},
    {"frequency", {"Hz"}},
    {"current", {"mA"}},
    {"volume_flow_rate", {"m³/h", "m³/min", "L/h", "L/min"}},
    {"duration", {"ms"}},
};

// Holds one config against the two tables above: a field that is unknown or of the wrong type
// fails, then the required fields and the pairing of class and unit are looked at. A failed ASSERT
// leaves only this function, so the caller goes on with the next message.
void ExpectSensorSchema(const MqttMessage& message) {
    SCOPED_TRACE(message.topic);
    EXPECT_TRUE(message.retain && message.restore);
    const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(message.payload)).object();
    // Text that is not valid JSON parses to an empty object, so it is caught here and the payload
    // is printed.
    ASSERT_FALSE(config.isEmpty()) << message.payload;
    for (auto field = config.begin(); field != config.end(); ++field) {
        // Must come before at(), which throws for a key the table does not have.
        ASSERT_EQ(kSensorFields.count(field.key()), 1u) << field.key().toStdString();
        EXPECT_EQ(field.value().type(), kSensorFields.at(field.key())) << field.key().toStdString();
    }
    for (const char* required : {"name", "unique_id", "state_topic", "device", "availability"})
        EXPECT_TRUE(config.contains(required)) << required;
    // Only these characters are allowed in the id, although a topic prefix may hold slashes,
    // spaces or Chinese characters.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]+$").match(config["unique_id"].toString()).hasMatch());
    if (config.contains("device_class")) {
        const QString deviceClass = config["device_class"].toString();
        ASSERT_EQ(kClassUnits.count(deviceClass), 1u) << deviceClass.toStdString();
        // A config without a unit reads as an empty string here, which none of the lists holds, so
        // a device class is accepted only together with a unit.
        EXPECT_TRUE(kClassUnits.at(deviceClass).contains(config["unit_of_measurement"].toString()))
            << deviceClass.toStdString();
    }
    if (config.contains("state_class")) {
        EXPECT_TRUE(
            QStringList({"measurement", "total_increasing"}).contains(config["state_class"].toString()));
    }
    EXPECT_EQ(config["availability_mode"].toString(), "all");
    for (const QJsonValue availability : config["availability"].toArray()) {
        EXPECT_TRUE(availability.toObject()["topic"].isString());
    }
    const QJsonObject device = config["device"].toObject();
    EXPECT_TRUE(device["identifiers"].isArray() && device["identifiers"].toArray()[0].isString());
    // The device is the transmitter, whose firmware is unknown; the reader names itself in the origin.
    EXPECT_FALSE(device.contains("sw_version"));
    EXPECT_EQ(config["origin"].toObject()["name"].toString(), "hq5n-query");
    EXPECT_EQ(config["origin"].toObject()["sw_version"].toString(), HQ5N_VERSION);
}

// The slash before the kind makes it match a whole topic level: without it, a search for "flow"
// would also find "instant-flow". When nothing matches, an empty object comes back, whose fields
// read as empty strings.
QJsonObject Config(const std::vector<MqttMessage>& messages, const std::string& kind) {
    for (const MqttMessage& message : messages)
        if (message.topic.ends_with("/" + kind + "/config"))
            return QJsonDocument::fromJson(QByteArray::fromStdString(message.payload)).object();
    return {};
}

TEST(MqttDiscovery, EveryConfigKeepsToHomeAssistantsSensorSchema) {
    // The units stand for the different cases: not known yet, a volume flow in m³/h and in L/min,
    // a mass flow, and a code outside the table of units.
    for (const std::optional<UnitCode> unit :
         {std::optional<UnitCode>(), std::optional(UnitCode{0}), std::optional(UnitCode{3}),
          std::optional(UnitCode{6}), std::optional(UnitCode{200})}) {
        const auto messages = DiscoveryMessages({}, "plant/hall-1", 3, {QK_ALL}, unit);
        ASSERT_EQ(messages.size(), 11u) << "nine quantities and the line's two diagnostics";
        for (const MqttMessage& message : messages)
            ExpectSensorSchema(message);
    }
    const auto messages = DiscoveryMessages({}, "plant/hall-1", 3, {QK_ALL}, UnitCode{0});
    const QJsonObject temperature = Config(messages, "temperature");
    EXPECT_EQ(temperature["name"].toString(), "温度");
    EXPECT_EQ(temperature["state_topic"].toString(), "plant/hall-1/3/temperature");
    EXPECT_EQ(temperature["device_class"].toString(), "temperature");
    EXPECT_EQ(temperature["state_class"].toString(), "measurement");
    // A measured quantity depends on two topics, the reader's status and the station's. With the
    // mode "all", it counts as available only while both say online.
    const QJsonArray availability = temperature["availability"].toArray();
    ASSERT_EQ(availability.size(), 2);
    EXPECT_EQ(availability[0].toObject()["topic"].toString(), "plant/hall-1/status");
    EXPECT_EQ(availability[1].toObject()["topic"].toString(), "plant/hall-1/3/status");
    // The total only grows, so it is announced as total_increasing, while the temperature is a
    // measurement.
    EXPECT_EQ(Config(messages, "total-high")["state_class"].toString(), "total_increasing");
    EXPECT_FALSE(Config(messages, "unit").contains("state_class")) << "the unit is a text";
    // Two quantities asked for and the two diagnostics make four; the diagnostics come without
    // being asked for.
    EXPECT_EQ(DiscoveryMessages({}, "p", 1, {QK_TEMPERATURE, QK_UNIT}, std::nullopt).size(), 4u);
    // The diagnostics are there while the reader is, whatever the station does.
    const QJsonObject failures = Config(messages, "failed-last-hour");
    EXPECT_EQ(failures["entity_category"].toString(), "diagnostic");
    EXPECT_EQ(failures["state_topic"].toString(), "plant/hall-1/3/failed-last-hour");
    EXPECT_EQ(failures["availability"].toArray().size(), 1);
    EXPECT_EQ(Config(messages, "response-ms")["unit_of_measurement"].toString(), "ms");
}

TEST(MqttDiscovery, AFlowTakesHomeAssistantsUnitOrNoClassAtAll) {
    const struct {
        std::optional<UnitCode> unit;
        const char* deviceClass; // "" for none
        const char* homeAssistantUnit;
    } rows[] = {
        {std::nullopt, "", ""},
        {UnitCode{0}, "volume_flow_rate", "m³/h"},
        {UnitCode{1}, "volume_flow_rate", "m³/min"},
        {UnitCode{2}, "volume_flow_rate", "L/h"},
        {UnitCode{3}, "volume_flow_rate", "L/min"},
        {UnitCode{4}, "", "t/h"},   // a mass flow: Home Assistant has no class for it
        {UnitCode{5}, "", "t/min"}, // "t/m" would be tonnes per metre
        {UnitCode{6}, "", "kg/h"},
        {UnitCode{7}, "", "kg/min"},
        {UnitCode{99}, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.homeAssistantUnit);
        const auto messages = DiscoveryMessages({}, "p", 1, {QK_INSTANT_FLOW, QK_WORKING_FLOW}, row.unit);
        for (const char* flow : {"instant-flow", "working-flow"}) {
            const QJsonObject config = Config(messages, flow);
            // An absent field reads as an empty string, so "" in a row matches a config that has
            // no class or no unit. A mass flow keeps its unit and loses only the class; an unknown
            // code such as 99 loses both.
            EXPECT_EQ(config["device_class"].toString(), row.deviceClass);
            EXPECT_EQ(config["unit_of_measurement"].toString(), row.homeAssistantUnit);
            // The state class does not depend on the unit, so a flow without a device class is
            // still announced as a measurement.
            EXPECT_EQ(config["state_class"].toString(), "measurement");
        }
    }
}

TEST(MqttDiscovery, UnderTheDiscoveryPrefixGivenAndInTheLanguageAsked) {
    // The two values are the topic prefix and the choice of English. The empty braces used
    // elsewhere give the defaults, which are homeassistant and Chinese, as the end of this test
    // shows.
    const Discovery english{"ha/discovery", true};
    const auto messages =
        DiscoveryMessages(english, "plant", 3, {QK_TEMPERATURE, QK_TOTAL_LOW}, std::nullopt);
    ASSERT_EQ(messages.size(), 4u);
    for (const MqttMessage& message : messages)
        EXPECT_TRUE(message.topic.starts_with("ha/discovery/sensor/" + DeviceId("plant", 3) + "/"))
            << message.topic;
    EXPECT_EQ(Config(messages, "temperature")["name"].toString(), "Temperature");
    EXPECT_EQ(Config(messages, "total-low")["name"].toString(), "Total, low part");
    EXPECT_EQ(Config(messages, "failed-last-hour")["name"].toString(), "Failed readings in the last hour");
    EXPECT_EQ(Config(messages, "temperature")["device"].toObject()["name"].toString(),
              "HQ5N plant station 3");
    const auto chinese = DiscoveryMessages({}, "plant", 3, {QK_TEMPERATURE}, std::nullopt);
    EXPECT_TRUE(chinese[0].topic.starts_with("homeassistant/sensor/"));
    EXPECT_EQ(Config(chinese, "temperature")["device"].toObject()["name"].toString(), "HQ5N plant 工位 3");
}

TEST(MqttDiscovery, PrefixesThatLookAlikeNeverShareAnId) {
    // Most of these hold characters that an id may not. If each of those simply became an
    // underscore, "plant/hall_1" and "plant/hall 1" would both end as plant_hall_1, and two
    // devices would be taken for one.
    const std::vector<std::string> prefixes = {"plant/hall-1", "plant/hall_1",   "plant/hall 1",
                                               "工厂/车间",    "ab/cdefghijklm", "plant/hall-2"};
    std::set<std::string> ids, topics;
    for (const std::string& prefix : prefixes)
        for (const std::uint8_t station : {1, 11}) {
            const auto messages = DiscoveryMessages({}, prefix, station, {QK_TEMPERATURE}, std::nullopt);
            // The unique id and the topic are gathered apart, since either one alone could clash.
            // Stations 1 and 11 differ only by a repeated digit, which would show a number lost
            // where prefix and station are joined.
            ids.insert(Config(messages, "temperature")["unique_id"].toString().toStdString());
            topics.insert(messages[0].topic);
        }
    // Six prefixes with two stations each must leave twelve different entries; a set drops
    // duplicates, so any clash makes it smaller.
    EXPECT_EQ(ids.size(), prefixes.size() * 2);
    EXPECT_EQ(topics.size(), prefixes.size() * 2);
    EXPECT_EQ(DeviceId("plant/hall-1", 3), DeviceId("plant/hall-1", 3)) << "stable from run to run";
}

// A reading without an answer. Its time is left unset, so a test that depends on the time has to
// set it, as the diagnostics helper does.
Reading Failed(std::uint8_t station) {
    Reading failed;
    failed.station = station;
    failed.kind = QK_TEMPERATURE;
    failed.error = ReadingError::NoResponse;
    return failed;
}

// The topics, each availability with what it says; the line's diagnostics left out.
std::vector<std::string> Topics(const std::vector<MqttMessage>& messages) {
    // The order of the messages is kept, so comparing the lists also settles that a status goes
    // out before the value or the error it belongs to. Config topics stay in and are counted too.
    std::vector<std::string> topics;
    for (const MqttMessage& message : messages)
        if (!message.topic.ends_with("/response-ms") && !message.topic.ends_with("/failed-last-hour"))
            topics.push_back(message.topic +
                             (message.topic.ends_with("status") ? "=" + message.payload : ""));
    return topics;
}

TEST(MqttStream, AStationIsAvailableFromItsFirstAnswerUntilARunOfFailures) {
    // One stream serves the whole test, and the calls below build on one another: each expected
    // list depends on the readings given before it.
    MessageStream stream("p", {7, 8}, {QK_ALL}, std::nullopt);
    EXPECT_EQ(Topics(stream.Opening()),
              (std::vector<std::string>{"p/status=online", "p/7/status=offline", "p/8/status=offline"}));
    // The opening has already said offline, so a failure before the first answer adds no status.
    EXPECT_EQ(Topics(stream.For(Failed(7))), (std::vector<std::string>{"p/7/error"}))
        << "never answered: stays offline";
    const Reading good = StationReading(QK_TEMPERATURE, {{QK_TEMPERATURE, 20.0f}});
    EXPECT_EQ(Topics(stream.For(good)), (std::vector<std::string>{"p/7/status=online", "p/7/temperature"}));
    // Stops one failure short of the limit. The good answer just before started the count afresh,
    // so the failure ahead of it does not add to this run.
    for (int failure = 1; failure < MessageStream::kFailuresUntilOffline; ++failure)
        EXPECT_EQ(Topics(stream.For(Failed(7))), (std::vector<std::string>{"p/7/error"})) << failure;
    // This failure reaches the limit: the station goes offline, and the error still follows.
    EXPECT_EQ(Topics(stream.For(Failed(7))), (std::vector<std::string>{"p/7/status=offline", "p/7/error"}));
    EXPECT_EQ(Topics(stream.For(Failed(8))), (std::vector<std::string>{"p/8/error"})) << "stations apart";
    // A single answer is enough to bring the station back, however long the run of failures was.
    EXPECT_EQ(Topics(stream.For(good)), (std::vector<std::string>{"p/7/status=online", "p/7/temperature"}));
    EXPECT_EQ(stream.Closing().payload, "offline");
}

// The line's health beside the values: each reply's response time, and the failures of the last
// hour, said when their count changes.
TEST(MqttStream, EachStationsResponseTimeAndFailuresOfTheHour) {
    MessageStream stream("p", {7}, {QK_TEMPERATURE}, std::nullopt);
    // Gives the reading a time counted from a fixed start and keeps only the two diagnostics. The
    // reading is passed by value, so the same one can be used again at another minute.
    const auto diagnostics = [&](Reading reading, std::chrono::minutes at) {
        reading.time = std::chrono::system_clock::from_time_t(1798187400) + at;
        std::vector<std::string> said;
        for (const MqttMessage& message : stream.For(reading))
            if (message.topic.ends_with("/response-ms") || message.topic.ends_with("/failed-last-hour"))
                said.push_back(message.topic + "=" +
                               QJsonDocument::fromJson(QByteArray::fromStdString(message.payload))
                                   .object()["value"]
                                   .toVariant()
                                   .toString()
                                   .toStdString());
        return said;
    };
    Reading good = StationReading(QK_TEMPERATURE, {{QK_TEMPERATURE, 20.0f}});
    good.responseTime = std::chrono::microseconds(12300);
    // 12300 microseconds are given as 12.3 milliseconds. The count of failures is said with the
    // first reading even though it is 0, and after that only when it changes.
    EXPECT_EQ(diagnostics(good, std::chrono::minutes(0)),
              (std::vector<std::string>{"p/7/response-ms=12.3", "p/7/failed-last-hour=0"}));
    // A failed reading has no response time to give, so the count comes alone.
    EXPECT_EQ(diagnostics(Failed(7), std::chrono::minutes(1)),
              (std::vector<std::string>{"p/7/failed-last-hour=1"}));
    EXPECT_EQ(diagnostics(Failed(7), std::chrono::minutes(30)),
              (std::vector<std::string>{"p/7/failed-last-hour=2"}));
    // At minute 45 the failures of minutes 1 and 30 both still count, so the number stays 2 and is
    // not repeated. At minute 61 only the one of minute 30 is left, and the new count of 1 is
    // said.
    EXPECT_EQ(diagnostics(good, std::chrono::minutes(45)),
              (std::vector<std::string>{"p/7/response-ms=12.3"}));
    // An hour after the first failure it no longer counts.
    EXPECT_EQ(diagnostics(good, std::chrono::minutes(61)),
              (std::vector<std::string>{"p/7/response-ms=12.3", "p/7/failed-last-hour=1"}));
}

TEST(MqttStream, TheFlowsConfigsFollowTheUnitTheStationReports) {
    MessageStream stream("p", {7}, {QK_ALL}, Discovery{});
    // No unit is known before the station has reported one, so the flow is first announced without
    // it.
    EXPECT_EQ(Config(stream.Opening(), "instant-flow")["unit_of_measurement"].toString(), "");
    const Reading liters = StationReading(QK_UNIT, {{QK_UNIT, UnitCode{2}}});
    // The reading of the unit brings the flow's config along with it, now with L/h for code 2.
    const auto first = stream.For(liters);
    EXPECT_EQ(Config(first, "instant-flow")["unit_of_measurement"].toString(), "L/h");
    // Topics leaves configs in the list, so a size of 1 means that only the unit itself was sent
    // and no config was repeated.
    EXPECT_EQ(Topics(stream.For(liters)).size(), 1u) << "the same unit again changes nothing";
    const Reading tons = StationReading(QK_UNIT, {{QK_UNIT, UnitCode{4}}});
    // Another code sends the configs again. Both flows depend on the unit; the instant flow was
    // looked at above and the working flow is here.
    EXPECT_EQ(Config(stream.For(tons), "working-flow")["unit_of_measurement"].toString(), "t/h");
    // Without discovery, or without a flow to announce, no configs.
    MessageStream plain("p", {7}, {QK_ALL}, std::nullopt);
    EXPECT_EQ(Topics(plain.For(liters)), (std::vector<std::string>{"p/7/status=online", "p/7/unit"}));
    MessageStream noFlow("p", {7}, {QK_UNIT, QK_TEMPERATURE}, Discovery{});
    EXPECT_EQ(Topics(noFlow.For(liters)), (std::vector<std::string>{"p/7/status=online", "p/7/unit"}));
}

TEST(MqttRetry, PausesDoubleFromOneSecondToThirty) {
    std::vector<long> pauses;
    // Attempts count from zero and the pause is two to that power in seconds, held at 30: attempt
    // 4 waits 16 seconds, and attempt 5 would wait 32 but gets 30.
    for (int attempt = 0; attempt < 8; ++attempt)
        pauses.push_back(static_cast<long>(RetryPause(attempt).count()));
    EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

} // namespace
