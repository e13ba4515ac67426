#include "cli/platform.h"

#include "mqtt/message_stream.h"
#include "mqtt/publisher.h"
#include "mqtt/target.h"
#include "posix/port_name.h"
#include "posix/posix_line.h"
#include "sim/pty_server.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>

namespace hq5n::cli {

namespace {

// At a real line's character rate, so that the demonstration's response times are a line's.
sim::SimulatorSettings Paced() {
    sim::SimulatorSettings settings;
    settings.paced = true;
    return settings;
}

class SimulatedTransmitter : public Demo {
  public:
    std::string Port() const override { return m_server.DevicePath(); }
    sim::PtyServer m_server{Paced()};
};

class MqttOutlet : public Publisher {
  public:
    MqttOutlet(const QueryOptions& options)
        : m_publisher(
              *options.mqtt, options.mqttCa,
              mqtt::MessageStream(options.mqtt->prefix, options.stations, options.kinds,
                                  options.mqttDiscovery ? std::optional(options.discovery) : std::nullopt),
              Rules(options)) {}

    protocol::Status Start(const std::optional<mqtt::MqttCredentials>& credentials) {
        return m_publisher.Start(credentials);
    }
    void Publish(const reader::Reading& reading) override { m_publisher.Publish(reading); }
    void Finish() override { m_publisher.Finish(); }
    std::vector<std::string> TakeNews() override { return m_publisher.TakeNews(); }
    int Missed() const override { return static_cast<int>(m_publisher.Missed()); }

  private:
    static mqtt::KeepingRules Rules(const QueryOptions& options) {
        mqtt::KeepingRules rules;
        rules.readings = static_cast<std::size_t>(options.mqttKeep);
        rules.linger = std::chrono::milliseconds(options.mqttLingerMs);
        return rules;
    }

    mqtt::MqttPublisher m_publisher;
};

} // namespace

void DeclarePlatformOptions(CLI::App& app, QueryOptions& options, PlatformOptionText& text) {
    app.add_flag("--demo", options.demo, "Read from a built-in simulated transmitter.");
    app.add_option("--mqtt", text.mqtt,
                   "Also publish every reading to an MQTT broker, under PREFIX/<station>/<kind>: "
                   "mqtt://HOST[:PORT]/PREFIX, or mqtts://HOST[:PORT]/PREFIX over TLS.")
        ->option_text("URL");
    app.add_option("--mqtt-credentials", text.mqttCredentials,
                   "A file with the broker's user name on its first line and the password on its second "
                   "(else HQ5N_MQTT_USERNAME and HQ5N_MQTT_PASSWORD).")
        ->option_text("FILE");
    app.add_option(
           "--mqtt-ca", text.mqttCa,
           "The CA certificates (PEM) an mqtts:// broker is checked against, instead of the system's.")
        ->option_text("FILE");
    app.add_flag("--mqtt-discovery", options.mqttDiscovery,
                 "Announce every quantity read to Home Assistant (MQTT discovery), a device per station.");
    app.add_option("--mqtt-discovery-prefix", text.discoveryPrefix,
                   "The discovery prefix Home Assistant listens under (default " + options.discovery.prefix +
                       ").")
        ->option_text("PREFIX");
    app.add_option("--mqtt-names", text.names,
                   "The language Home Assistant's entities are named in: zh (default) or en.")
        ->option_text("LANG");
    app.add_option("--mqtt-keep", text.mqttKeep,
                   "Readings kept on disk for a broker that is away, at most (default " +
                       std::to_string(options.mqttKeep) + "); beyond them the oldest are dropped.")
        ->option_text("N");
    app.add_option("--mqtt-linger", text.mqttLinger,
                   "How long the end of a run waits for a broker that is away to take the readings kept "
                   "for it, in ms (default " +
                       std::to_string(options.mqttLingerMs) + "); what it does not take, the next run sends.")
        ->option_text("MS");
}

std::optional<UsageError> CheckPlatformOptions(const CLI::App& app, const PlatformOptionText& text,
                                               QueryOptions& options) {
    if (app.count("--mqtt") > 0) {
        std::string problem;
        options.mqtt = mqtt::ParseMqttTarget(text.mqtt, problem);
        if (!options.mqtt)
            return UsageError{problem};
    }
    for (const auto& [option, value, field] :
         {std::tuple{"--mqtt-credentials", &text.mqttCredentials, &options.mqttCredentials},
          std::tuple{"--mqtt-ca", &text.mqttCa, &options.mqttCa}}) {
        if (app.count(option) == 0)
            continue;
        if (!options.mqtt)
            return UsageError{std::string(option) + " goes with --mqtt"};
        *field = *value;
    }
    if (options.mqttCa && !options.mqtt->tls)
        return UsageError{"--mqtt-ca goes with an mqtts:// broker: mqtt:// uses no TLS"};
    if (options.mqttDiscovery && !options.mqtt)
        return UsageError{"--mqtt-discovery goes with --mqtt"};
    for (const char* option : {"--mqtt-discovery-prefix", "--mqtt-names"})
        if (app.count(option) > 0 && !options.mqttDiscovery)
            return UsageError{std::string(option) + " goes with --mqtt-discovery"};
    if (app.count("--mqtt-discovery-prefix") > 0) {
        std::string problem;
        if (!mqtt::ParseMqttTarget("mqtt://host/" + text.discoveryPrefix, problem))
            return UsageError{"--mqtt-discovery-prefix must be topic levels without wildcards, not '" +
                              text.discoveryPrefix + "'"};
        options.discovery.prefix = text.discoveryPrefix;
    }
    if (app.count("--mqtt-names") > 0) {
        if (text.names != "zh" && text.names != "en")
            return UsageError{"--mqtt-names must be zh or en, not '" + text.names + "'"};
        options.discovery.english = text.names == "en";
    }
    for (const auto& [option, value, field, low, high] :
         {std::tuple{"--mqtt-keep", &text.mqttKeep, &options.mqttKeep, 1, 100000000},
          std::tuple{"--mqtt-linger", &text.mqttLinger, &options.mqttLingerMs, 0, 3600000}}) {
        if (app.count(option) == 0)
            continue;
        if (!options.mqtt)
            return UsageError{std::string(option) + " goes with --mqtt"};
        int number = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        if (error != std::errc() || end != value->data() + value->size() || number < low || number > high)
            return UsageError{std::string(option) + " must be " + std::to_string(low) + " to " +
                              std::to_string(high) + ", not '" + *value + "'"};
        *field = number;
    }
    return std::nullopt;
}

protocol::Result<std::unique_ptr<Demo>> StartDemo() {
    auto demo = std::make_unique<SimulatedTransmitter>();
    if (const protocol::Status started = demo->m_server.Start(); !started)
        return protocol::Failure{"cannot start the simulated transmitter: " + started.Reason()};
    return demo;
}

protocol::Result<std::unique_ptr<Publisher>> StartPublisher(const QueryOptions& options) {
    if (!options.mqtt)
        return std::unique_ptr<Publisher>();
    std::string problem;
    const std::optional<mqtt::MqttCredentials> credentials =
        mqtt::LoadMqttCredentials(options.mqttCredentials, problem);
    if (!problem.empty())
        return protocol::Failure{problem};
    auto outlet = std::make_unique<MqttOutlet>(options);
    if (const protocol::Status started = outlet->Start(credentials); !started)
        return protocol::Failure{started.Reason()};
    return outlet;
}

reader::DeviceAccess Devices() { return {posix::OpenPosixLine, posix::DevicePath}; }

void TellServiceManager(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || (*path != '/' && *path != '@'))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path, length);
    // An abstract socket's name begins with a zero byte, which the variable cannot hold.
    if (*path == '@')
        address.sun_path[0] = '\0';
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return;
    // Not heard is not a failure of the reading: the manager only misses a word.
    (void)sendto(socket, state.data(), state.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    close(socket);
}

} // namespace hq5n::cli
