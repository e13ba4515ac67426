#include "cli/query_options.h"

#include "protocol/quantities.h"
#include "protocol/station_number.h"
#include "version_number.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace hq5n::cli {

using namespace hq5n::protocol;

namespace {

std::optional<int> NumberIn(const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string KindList() {
    std::string names;
    for (const QuantityFacts& facts : kQuantities)
        names += (names.empty() ? "" : ", ") + std::string(facts.name);
    return names;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

} // namespace

std::variant<QueryOptions, UsageError, HelpRequest>
ParseQueryOptions(const std::vector<std::string>& arguments) {
    const QueryOptions defaults;
    CLI::App app(
        "Reads values out of an HQ5N flow transmitter over Modbus RTU.\nKIND is one of: " + KindList() + ".",
        "hq5n-query");
    // Values are checked below, each with a message that says what it must be.
    std::string port = defaults.port, baud = "9600", station = "1",
                timeout = std::to_string(defaults.timeoutMs), horizon, interval, count, format = "text";
    std::vector<std::string> kinds;
    QueryOptions options;
    app.add_option("--port", port,
                   "Serial port: COMn, a path, or a name under /dev/ (default " + defaults.port +
                       "); or a serial device server: tcp://HOST:PORT (raw, the server sets the speed) or "
                       "rfc2217://HOST:PORT (--baud is set on the server's port).")
        ->option_text("P");
    app.add_option("--baud", baud, "Line speed, 4800 or 9600 (default 9600).")->option_text("B");
    app.add_option("--station", station,
                   "Station, 0 to 255 (default " + station +
                       "), or the stations of a bus as 1,3,5-9, each read in turn.")
        ->option_text("LIST");
    app.add_option("--timeout", timeout,
                   "Longest wait for a reply in ms (default " + std::to_string(defaults.timeoutMs) + ").")
        ->option_text("MS");
    app.add_option("--horizon", horizon,
                   "How long after a request its reply may still come, in ms (default 10000, or the timeout "
                   "if longer): until then a reply of its shape is never taken for a later request's.")
        ->option_text("MS");
    app.add_option("--interval", interval, "Poll every MS milliseconds until --count rounds or Ctrl-C.")
        ->option_text("MS");
    app.add_option("--count", count, "Number of rounds of readings.")->option_text("N");
    app.add_option("--format", format, "text (default), json or csv.")->option_text("F");
#ifndef _WIN32
    // The simulated transmitter needs a pseudo-terminal, which Windows lacks.
    app.add_flag("--demo", options.demo, "Read from a built-in simulated transmitter.");
#endif
    app.add_flag("--trace", options.trace,
                 "Show every frame sent (>) and received (<), and the bytes thrown away, in hex on "
                 "standard error.");
#ifndef _WIN32
    std::string mqtt, mqttCredentials, mqttCa;
    app.add_option("--mqtt", mqtt,
                   "Also publish every reading to an MQTT broker, under PREFIX/<station>/<kind>: "
                   "mqtt://HOST[:PORT]/PREFIX, or mqtts://HOST[:PORT]/PREFIX over TLS.")
        ->option_text("URL");
    app.add_option("--mqtt-credentials", mqttCredentials,
                   "A file with the broker's user name on its first line and the password on its second "
                   "(else HQ5N_MQTT_USERNAME and HQ5N_MQTT_PASSWORD).")
        ->option_text("FILE");
    app.add_option(
           "--mqtt-ca", mqttCa,
           "The CA certificates (PEM) an mqtts:// broker is checked against, instead of the system's.")
        ->option_text("FILE");
    app.add_flag("--mqtt-discovery", options.mqttDiscovery,
                 "Announce every quantity read to Home Assistant (MQTT discovery), a device per station.");
#endif
    app.add_option("KIND", kinds, "What to read; several may be given.");
    app.set_version_flag("--version", "hq5n-query " HQ5N_VERSION, "Show the version.");

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return HelpRequest{app.help()};
    } catch (const CLI::CallForVersion&) {
        return HelpRequest{"hq5n-query " HQ5N_VERSION "\n"};
    } catch (const CLI::ParseError& error) {
        return UsageError{error.what()};
    }

    options.port = port;
    if (baud == "4800")
        options.speed = LineSpeed::Bps4800;
    else if (baud != "9600")
        return UsageError{"--baud must be 4800 or 9600, not " + Quoted(baud)};

    const auto stations = ParseStationList(station);
    if (!stations)
        return UsageError{"--station must be whole numbers from 0 to 255 or ranges of them, each once, as "
                          "1,3,5-9, not " +
                          Quoted(station)};
    options.stations = *stations;

    const std::optional<int> timeoutMs = NumberIn(timeout, 1, 600000);
    if (!timeoutMs)
        return UsageError{"--timeout must be 1 to 600000 ms, not " + Quoted(timeout)};
    options.timeoutMs = *timeoutMs;

    const std::optional<int> horizonMs = app.count("--horizon") > 0
                                             ? NumberIn(horizon, *timeoutMs, 3600000)
                                             : std::max(defaults.horizonMs, *timeoutMs);
    if (!horizonMs)
        return UsageError{"--horizon must be from the timeout (" + std::to_string(*timeoutMs) +
                          " ms) to 3600000 ms, not " + Quoted(horizon)};
    options.horizonMs = *horizonMs;

    if (app.count("--interval") > 0) {
        options.intervalMs = NumberIn(interval, 0, 86400000);
        if (!options.intervalMs)
            return UsageError{"--interval must be 0 to 86400000 ms, not " + Quoted(interval)};
    }
    if (app.count("--count") > 0) {
        options.count = NumberIn(count, 1, 1000000000);
        if (!options.count)
            return UsageError{"--count must be a positive number, not " + Quoted(count)};
    }

    if (format == "json")
        options.format = OutputFormat::Json;
    else if (format == "csv")
        options.format = OutputFormat::Csv;
    else if (format != "text")
        return UsageError{"--format must be text, json or csv, not " + Quoted(format)};

#ifndef _WIN32
    if (app.count("--mqtt") > 0) {
        std::string problem;
        options.mqtt = ParseMqttTarget(mqtt, problem);
        if (!options.mqtt)
            return UsageError{problem};
    }
    for (const auto& [option, value, field] :
         {std::tuple{"--mqtt-credentials", &mqttCredentials, &options.mqttCredentials},
          std::tuple{"--mqtt-ca", &mqttCa, &options.mqttCa}}) {
        if (app.count(option) == 0)
            continue;
        if (!options.mqtt)
            return UsageError{std::string(option) + " goes with --mqtt"};
        *field = *value;
    }
    if (options.mqttDiscovery && !options.mqtt)
        return UsageError{"--mqtt-discovery goes with --mqtt"};
#endif

    for (const std::string& name : kinds) {
        const std::optional<QueryKind> kind = QueryKindNamed(name);
        if (!kind)
            return UsageError{"unknown KIND " + Quoted(name) + "; KIND is one of: " + KindList()};
        options.kinds.push_back(*kind);
    }
    if (options.kinds.empty())
        return UsageError{"name at least one KIND: " + KindList()};
    return options;
}

} // namespace hq5n::cli
