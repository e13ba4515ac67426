#pragma once

#include "mqtt/discovery.h"
#include "mqtt/target.h"
#include "net/listen_address.h"
#include "protocol/line_settings.h"
#include "protocol/query_kind.h"
#include "protocol/request_ledger.h"
#include "reader/output_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hq5n::cli {

struct QueryOptions {
    std::string port = "COM1";
    protocol::LineSpeed speed = protocol::LineSpeed::Bps9600;
    std::vector<std::uint8_t> stations = {1}; // each read in turn on the one line
    int timeoutMs = 2000;
    int horizonMs =
        static_cast<int>(protocol::kDefaultHorizon.count()); // how long a request may still be answered
    std::optional<int> intervalMs;                           // poll with this period
    std::optional<int> count; // rounds of readings; unlimited when polling without it
    reader::OutputFormat format = reader::OutputFormat::Text;
    std::vector<protocol::QueryKind> kinds;
    bool demo = false;
    bool trace = false;                          // every frame in hex on standard error
    bool quiet = false;                          // no readings on standard output
    std::optional<mqtt::MqttTarget> mqtt;        // publish every reading there too
    std::optional<std::string> mqttCredentials;  // the file that holds the broker's user name and password
    std::optional<std::string> mqttCa;           // the CA certificates an mqtts:// broker is checked against
    bool mqttDiscovery = false;                  // announce the sensors to Home Assistant
    mqtt::Discovery discovery;                   // how: under which prefix, in which language
    int mqttKeep = 86400;                        // readings kept on disk for a broker that is away
    int mqttLingerMs = 10000;                    // how long the end waits for a broker that is away
    std::optional<std::string> http;             // serve the plant's page there: [ADDR:]PORT
    std::optional<net::ListenAddress> serve;     // serve Modbus TCP clients on the line there
    bool scan = false;                           // look for transmitters at every station and speed
    std::vector<protocol::LineSpeed> scanSpeeds; // the speeds a scan tries, in turn
};

struct UsageError {
    std::string message;
};

// The help or the version, to print as it is.
struct HelpRequest {
    std::string text;
};

// Reads the command line: the arguments after the program's name, in UTF-8.
std::variant<QueryOptions, UsageError, HelpRequest>
ParseQueryOptions(const std::vector<std::string>& arguments);

} // namespace hq5n::cli
