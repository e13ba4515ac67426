/*
 * Supplies what the reader can do only on this platform: the simulated transmitter, publishing to
 * an MQTT broker and the plant's page, scan results kept on disk, and word to the service manager.
 * Options pass through in three steps: DeclarePlatformOptions collects the texts,
 * CheckPlatformOptions turns them into settings, and StartPublisher or StartDemo acts on those
 * settings, relying on the checks having passed. Broker and page each sit behind the Publisher
 * interface, and BothOutlets joins them, so the caller deals with one object or none. The history
 * and the last scan share a file name made from the port.
 */
#include "cli/platform.h"

#include "language/translation.h"
#include "mqtt/message_stream.h"
#include "mqtt/publisher.h"
#include "mqtt/state_folder.h"
#include "mqtt/target.h"
#include "net/listen_address.h"
#include "plant/history.h"
#include "plant/page_server.h"
#include "plant/station_board.h"
#include "posix/port_name.h"
#include "posix/posix_line.h"
#include "sim/pty_server.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace hq5n::cli {

using language::Tr;

namespace {

// At a real line's character rate, so that the demonstration's response times are a line's.
sim::SimulatorSettings Paced() {
    sim::SimulatorSettings settings;
    settings.paced = true;
    return settings;
}

// The terminal belongs to this object, so it must be kept for as long as the port is read.
// StartDemo starts m_server before handing it out, which is why that member is open to it.
class SimulatedTransmitter : public Demo {
  public:
    std::string Port() const override { return m_server.DevicePath(); }
    sim::PtyServer m_server{Paced()};
};

// Fits mqtt::MqttPublisher to the Publisher interface by passing the calls on. The constructor
// reads options.mqtt unchecked, so one is made only when a broker was asked for.
class MqttOutlet : public Publisher {
  public:
    MqttOutlet(const QueryOptions& options)
        : m_publisher(
              *options.mqtt, options.mqttCa,
              mqtt::MessageStream(options.mqtt->prefix, options.stations, options.kinds,
                                  options.mqttDiscovery ? std::optional(options.discovery) : std::nullopt),
              Rules(options)) {}

    // Apart from the constructor because it can fail, and the caller needs the reason.
    protocol::Status Start(const std::optional<mqtt::MqttCredentials>& credentials) {
        return m_publisher.Start(credentials);
    }
    void Publish(const reader::Reading& reading) override { m_publisher.Publish(reading); }
    void PublishServing(const std::string& json) override { m_publisher.PublishServing(json); }
    void Finish() override { m_publisher.Finish(); }
    std::vector<std::string> TakeNews() override { return m_publisher.TakeNews(); }
    int Missed() const override { return static_cast<int>(m_publisher.Missed()); }
    // Not part of Publisher: the plant's page asks for it, through the function StartPublisher
    // gives it.
    std::size_t Kept() const { return m_publisher.Kept(); }

  private:
    // The counts and milliseconds of the options in the types the publisher takes;
    // CheckPlatformOptions has already held values given on the command line to their ranges.
    static mqtt::KeepingRules Rules(const QueryOptions& options) {
        mqtt::KeepingRules rules;
        rules.readings = static_cast<std::size_t>(options.mqttKeep);
        rules.linger = std::chrono::milliseconds(options.mqttLingerMs);
        return rules;
    }

    mqtt::MqttPublisher m_publisher;
};

// What a line's files in the state folder are named by: the port as the operator named it, or
// "demo" for the simulated transmitter, whatever its terminal is called this run.
std::string LineFileName(const QueryOptions& options) {
    return mqtt::FileNamePart(options.demo ? "demo" : options.port);
}

// The plant's page: every reading on the board and in the history, served while the run lasts.
class PlantOutlet : public Publisher {
  public:
    // Opens the history, then starts the page, in that order because the page is given a pointer
    // to the history. A history that fails only costs the trends and is reported as news; a page
    // that fails is an error. The outbox function tells the page how many readings wait for the
    // broker.
    protocol::Status Start(const QueryOptions& options, std::function<std::optional<std::size_t>()> outbox) {
        // If there is no place for the file, its error becomes the history's error, so both cases
        // take the same path below.
        const protocol::Result<std::string> path = mqtt::StateFile(LineFileName(options) + ".history");
        protocol::Result<std::unique_ptr<plant::History>> history =
            path ? plant::History::Open(*path) : path.Error();
        // The page goes on without trends: the values and the figures need no disk.
        if (history)
            m_history = std::move(*history);
        else
            m_news.push_back(Tr("{1}; the page shows no trends", {history.Reason()}));
        // The address is read without a check because CheckPlatformOptions accepted the same text.
        // The page keeps pointers into this object, the one to the history being null when there
        // is none, so the members must stay where they are while it serves.
        protocol::Result<std::unique_ptr<plant::PageServer>> page =
            plant::PageServer::Start(*net::ParseListenAddress(*options.http),
                                     {&m_board, m_history.get(), std::move(outbox), ScanResultPath(options)});
        if (!page)
            return page.Error();
        m_page = std::move(*page);
        m_news.push_back(m_history ? Tr("the plant's page is at {1}, its history in {2}",
                                        {m_page->Url(), m_history->Path()})
                                   : Tr("the plant's page is at {1}", {m_page->Url()}));
        return protocol::Done{};
    }
    void Publish(const reader::Reading& reading) override {
        // The board gets the reading with or without a history, so the current values do not
        // depend on the disk.
        m_board.Add(reading);
        if (m_history)
            m_history->Add(reading);
    }
    void Finish() override {
        if (m_history)
            m_history->Flush();
    }
    // The lines are moved out and an empty list left behind, so each is reported once.
    std::vector<std::string> TakeNews() override { return std::exchange(m_news, {}); }
    // Nothing is sent anywhere from here, so there is nothing to miss.
    int Missed() const override { return 0; }

  private:
    plant::StationBoard m_board;
    std::unique_ptr<plant::History> m_history;
    std::vector<std::string> m_news;
    std::unique_ptr<plant::PageServer> m_page; // last: it stops serving before what it serves goes
};

// Every reading to each of them in turn.
class BothOutlets : public Publisher {
  public:
    BothOutlets(std::unique_ptr<MqttOutlet> broker, std::unique_ptr<PlantOutlet> page)
        : m_broker(std::move(broker))
        , m_page(std::move(page)) {}
    void Publish(const reader::Reading& reading) override {
        m_broker->Publish(reading);
        m_page->Publish(reading);
    }
    // Only the broker's outlet does anything with these figures; the page's keeps the empty
    // default.
    void PublishServing(const std::string& json) override { m_broker->PublishServing(json); }
    // The page comes first, so the history is flushed before the broker's outlet may wait for a
    // broker that is away.
    void Finish() override {
        m_page->Finish();
        m_broker->Finish();
    }
    // The broker's lines come first, then the page's; asking empties both lists.
    std::vector<std::string> TakeNews() override {
        std::vector<std::string> news = m_broker->TakeNews();
        for (std::string& line : m_page->TakeNews())
            news.push_back(std::move(line));
        return news;
    }
    // The page's count is a fixed 0, so the broker's is the whole.
    int Missed() const override { return m_broker->Missed(); }

  private:
    // Declared before the page and so destroyed after it: while the page serves, it may still ask
    // this outlet how many readings are kept.
    std::unique_ptr<MqttOutlet> m_broker;
    std::unique_ptr<PlantOutlet> m_page;
};

} // namespace

// Flags go straight into the options, while values wait as text for CheckPlatformOptions. The
// defaults named in the help are read from the options now, so these must still hold their
// defaults when this is called.
void DeclarePlatformOptions(CLI::App& app, QueryOptions& options, PlatformOptionText& text) {
    app.add_flag("--demo", options.demo, Tr("Read from a built-in simulated transmitter."));
    app.add_option("--mqtt", text.mqtt,
                   Tr("Also publish every reading to an MQTT broker, under PREFIX/<station>/<kind>: "
                      "mqtt://HOST[:PORT]/PREFIX, or mqtts://HOST[:PORT]/PREFIX over TLS."))
        ->option_text("URL");
    app.add_option("--mqtt-credentials", text.mqttCredentials,
                   Tr("A file with the broker's user name on its first line and the password on its second "
                      "(else HQ5N_MQTT_USERNAME and HQ5N_MQTT_PASSWORD)."))
        ->option_text("FILE");
    app.add_option(
           "--mqtt-ca", text.mqttCa,
           Tr("The CA certificates (PEM) an mqtts:// broker is checked against, instead of the system's."))
        ->option_text("FILE");
    app.add_flag(
        "--mqtt-discovery", options.mqttDiscovery,
        Tr("Announce every quantity read to Home Assistant (MQTT discovery), a device per station."));
    app.add_option(
           "--mqtt-discovery-prefix", text.discoveryPrefix,
           Tr("The discovery prefix Home Assistant listens under (default {1}).", {options.discovery.prefix}))
        ->option_text("PREFIX");
    app.add_option("--mqtt-names", text.names,
                   Tr("The language Home Assistant's entities are named in: zh (default) or en."))
        ->option_text("LANG");
    app.add_option(
           "--mqtt-keep", text.mqttKeep,
           Tr("Readings kept on disk for a broker that is away, at most (default {1}); beyond them the "
              "oldest are dropped.",
              {std::to_string(options.mqttKeep)}))
        ->option_text("N");
    app.add_option(
           "--http", text.http,
           Tr("Serve the plant's page while polling: each station's values, health and trends, and "
              "/metrics for Prometheus; PORT on loopback, or ADDR:PORT on an IPv4 address (port 0 picks "
              "a free one)."))
        ->option_text("[ADDR:]PORT");
    app.add_option(
           "--mqtt-linger", text.mqttLinger,
           Tr("How long the end of a run waits for a broker that is away to take the readings kept for "
              "it, in ms (default {1}); what it does not take, the next run sends.",
              {std::to_string(options.mqttLingerMs)}))
        ->option_text("MS");
}

// Stops at the first thing wrong, by which time some options may already be set, so after an error
// they are not to be used. The order matters: --mqtt is taken first, because the options that go
// with a broker are checked by whether options.mqtt is set.
std::optional<UsageError> CheckPlatformOptions(const CLI::App& app, const PlatformOptionText& text,
                                               QueryOptions& options) {
    if (app.count("--mqtt") > 0) {
        const protocol::Result<mqtt::MqttTarget> target = mqtt::ParseMqttTarget(text.mqtt);
        if (!target)
            return UsageError{target.Reason()};
        options.mqtt = *target;
    }
    // Each row gives the option, the text it was given and the setting that text goes to, so both
    // files follow the same rule.
    for (const auto& [option, value, field] :
         {std::tuple{"--mqtt-credentials", &text.mqttCredentials, &options.mqttCredentials},
          std::tuple{"--mqtt-ca", &text.mqttCa, &options.mqttCa}}) {
        if (app.count(option) == 0)
            continue;
        if (!options.mqtt)
            return UsageError{Tr("{1} goes with --mqtt", {option})};
        *field = *value;
    }
    // The target can be read here without a check, as the loop above has refused --mqtt-ca without
    // --mqtt.
    if (options.mqttCa && !options.mqtt->tls)
        return UsageError{Tr("--mqtt-ca goes with an mqtts:// broker: mqtt:// uses no TLS")};
    if (options.mqttDiscovery && !options.mqtt)
        return UsageError{Tr("{1} goes with --mqtt", {"--mqtt-discovery"})};
    for (const char* option : {"--mqtt-discovery-prefix", "--mqtt-names"})
        if (app.count(option) > 0 && !options.mqttDiscovery)
            return UsageError{Tr("{1} goes with --mqtt-discovery", {option})};
    if (app.count("--mqtt-discovery-prefix") > 0) {
        // The prefix is held to the same rules as the one in a broker's URL by placing it behind a
        // made-up host and parsing the whole. Only whether that succeeds is used.
        if (!mqtt::ParseMqttTarget("mqtt://host/" + text.discoveryPrefix))
            return UsageError{Tr("--mqtt-discovery-prefix must be topic levels without wildcards, not '{1}'",
                                 {text.discoveryPrefix})};
        options.discovery.prefix = text.discoveryPrefix;
    }
    if (app.count("--mqtt-names") > 0) {
        if (text.names != "zh" && text.names != "en")
            return UsageError{Tr("--mqtt-names must be zh or en, not '{1}'", {text.names})};
        options.discovery.english = text.names == "en";
    }
    // The last two figures are the lowest and highest value allowed, both included. A linger of 0
    // is accepted, but at least one reading must be kept.
    for (const auto& [option, value, field, low, high] :
         {std::tuple{"--mqtt-keep", &text.mqttKeep, &options.mqttKeep, 1, 100000000},
          std::tuple{"--mqtt-linger", &text.mqttLinger, &options.mqttLingerMs, 0, 3600000}}) {
        if (app.count(option) == 0)
            continue;
        if (!options.mqtt)
            return UsageError{Tr("{1} goes with --mqtt", {option})};
        int number = 0;
        // The whole text has to be the number: with 10k the parse ends at the k, and the test of
        // end refuses it. An empty text or a number too large for an int comes back as an error,
        // and -5 parses but falls below the range.
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        if (error != std::errc() || end != value->data() + value->size() || number < low || number > high)
            return UsageError{Tr("{1} must be {2} to {3}, not '{4}'",
                                 {option, std::to_string(low), std::to_string(high), *value})};
        *field = number;
    }
    if (app.count("--http") > 0) {
        const std::optional<net::ListenAddress> page = net::ParseListenAddress(text.http);
        if (!page)
            return UsageError{
                Tr("--http must be PORT or ADDR:PORT, an IPv4 address and a port of 0 to 65535, not '{1}'",
                   {text.http})};
        // Debian builds CivetWeb, the page's server, without IPv6.
        if (page->Ipv6())
            return UsageError{Tr("--http listens on IPv4 addresses only, not '{1}'", {text.http})};
        // The text is kept, not the parsed address; PlantOutlet::Start parses it again and counts
        // on it having passed here.
        options.http = text.http;
    }
    return std::nullopt;
}

protocol::Result<std::unique_ptr<Demo>> StartDemo() {
    auto demo = std::make_unique<SimulatedTransmitter>();
    // The failure keeps its kind, so the caller can still tell cases apart, and only its text is
    // put into a sentence.
    if (const protocol::Status started = demo->m_server.Start(); !started)
        return protocol::Failure{started.Error().kind,
                                 Tr("cannot start the simulated transmitter: {1}", {started.Reason()})};
    return demo;
}

// Starts the broker's outlet first and then the page, each only if asked for. If either fails, its
// error is returned and whatever was already started is destroyed on the way out.
protocol::Result<std::unique_ptr<Publisher>> StartPublisher(const QueryOptions& options) {
    std::unique_ptr<MqttOutlet> broker;
    if (options.mqtt) {
        // Loaded before the outlet is made, so credentials that cannot be read end the start
        // before any connection is tried. Having none is not an error: Start is then given an
        // empty optional.
        const protocol::Result<std::optional<mqtt::MqttCredentials>> credentials =
            mqtt::LoadMqttCredentials(options.mqttCredentials);
        if (!credentials)
            return credentials.Error();
        broker = std::make_unique<MqttOutlet>(options);
        if (const protocol::Status started = broker->Start(*credentials); !started)
            return started.Error();
    }
    // Without a page the broker's outlet is the result, or a null pointer when neither was asked
    // for, so the caller has to test what it gets.
    if (!options.http)
        return std::unique_ptr<Publisher>(std::move(broker));
    auto page = std::make_unique<PlantOutlet>();
    // Taken before the outlet is moved into BothOutlets. Moving the unique_ptr leaves the outlet
    // itself in place, so the pointer stays good for as long as BothOutlets holds it.
    const MqttOutlet* kept = broker.get();
    if (const protocol::Status started = page->Start(options,
                                                     [kept]() -> std::optional<std::size_t> {
                                                         // No broker gives an empty optional and not 0, so
                                                         // the page can tell that from a broker with nothing
                                                         // waiting.
                                                         return kept ? std::optional(kept->Kept())
                                                                     : std::nullopt;
                                                     });
        !started)
        return started.Error();
    if (!broker)
        return std::unique_ptr<Publisher>(std::move(page));
    return std::unique_ptr<Publisher>(std::make_unique<BothOutlets>(std::move(broker), std::move(page)));
}

// Both the scan that writes the file and the page that reads it get the path from here, so they
// meet only if they name the port alike: the name comes from the option's text, not from the
// device behind it.
std::optional<std::string> ScanResultPath(const QueryOptions& options) {
    const protocol::Result<std::string> path = mqtt::StateFile(LineFileName(options) + ".scan");
    return path ? std::optional(*path) : std::nullopt;
}

void KeepScanResult(const QueryOptions& options, const std::string& json) {
    const std::optional<std::string> path = ScanResultPath(options);
    if (!path)
        return;
    // Whole or not at all: a page that reads it meanwhile sees the last scan or this one.
    const std::string written = *path + ".new";
    if (FILE* file = std::fopen(written.c_str(), "w")) {
        const bool whole = std::fwrite(json.data(), 1, json.size(), file) == json.size();
        // Output is buffered, so a full disk may show only when the file is closed; the result of
        // fclose counts as much as that of fwrite. If either fails there is no rename, and the
        // earlier scan stays in place. As both names are in one folder, rename replaces the old
        // file in a single step.
        if (std::fclose(file) == 0 && whole)
            std::rename(written.c_str(), path->c_str());
    }
}

reader::DeviceAccess Devices() {
    // The first function opens a line and the second turns a port's name into its device path,
    // looking in the standard folder for ports.
    return {posix::OpenPosixLine,
            [](const std::string& portName) { return posix::DevicePath(portName, posix::kStandardPortDir); }};
}

void TellServiceManager(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    // Only a path from the root or an abstract name, written with a leading @, is taken. Without
    // the variable this returns at once, so callers need not ask whether a manager is there.
    if (!path || (*path != '/' && *path != '@'))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // A name that just fills the field is refused too, which leaves room for the closing zero; the
    // address was cleared above, so that zero is already there.
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path, length);
    // An abstract socket's name begins with a zero byte, which the variable cannot hold.
    if (*path == '@')
        address.sun_path[0] = '\0';
    // A datagram socket needs no connection, and each call opens and closes its own. The address
    // length passed to sendto covers only the bytes of the name, because for an abstract socket
    // trailing zeros would count as part of it: for @notify that is 7 bytes past the start of
    // sun_path.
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
