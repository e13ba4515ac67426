/*
 * Turns the command line, and a config file if one is named, into a checked QueryOptions, a usage
 * error, or a text to print for help or the version. CLI11 puts most values into an OptionText
 * exactly as typed, while flags go straight into the QueryOptions. CheckOptions then converts the
 * text field by field and stops at the first thing wrong. With --config the work is done twice: a
 * first parse finds the file's name, ConfigArguments turns its entries into arguments, and a
 * second parse on fresh objects reads those followed by the command line.
 */
#include "cli/query_options.h"

#include "cli/config_file.h"
#include "cli/platform.h"
#include "language/translation.h"
#include "protocol/quantities.h"
#include "protocol/station_number.h"
#include "version_number.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

namespace hq5n::cli {

using namespace hq5n::protocol;
using namespace hq5n::reader;
using language::Tr;

namespace {

// The whole of `text` must be one decimal number within `low` to `high`, both included.
// std::from_chars takes no leading blank or plus sign, stops at the first character that is no
// digit, and reports overflow as an error. So "", " 5", "+5" and "99999999999" fail on the error
// or the range, and "500ms" fails because `end` is left at the "m".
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

// What a config file names the KINDs to read by.
constexpr char kKindKey[] = "KIND";

// What the options were given, as typed: each is checked below, with a message that says what it
// must be.
struct OptionText {
    // Fields with a default here are the ones the help quotes or the checks read even when the
    // option is absent. The empty ones must not be converted unless app.count() says that they
    // were given, as NumberIn refuses an empty text.
    std::string port = QueryOptions().port, baud = "9600", station = "1",
                timeout = std::to_string(QueryOptions().timeoutMs), horizon, interval, count, format = "text",
                config, serve;
    std::vector<std::string> kinds;
    PlatformOptionText platform;
};

// CLI11 keeps references to the fields bound here and writes to them while parsing, so `text` and
// `options` must outlive the parse by `app` and must not be moved in between.
void DeclareOptions(CLI::App& app, OptionText& text, QueryOptions& options) {
    const QueryOptions defaults;
    // The help's own words, in the user's language like the rest of it.
    for (const char* label : {language::Translatable("Usage"), language::Translatable("OPTIONS"),
                              language::Translatable("Positionals"), language::Translatable("REQUIRED")})
        app.get_formatter()->label(label, Tr(label));
    app.option_defaults()->group(Tr("Options"));
    app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
    app.add_option(
           "--port", text.port,
           Tr("Serial port: COMn, a path, or a name under /dev/ (default {1}); or a serial device "
              "server: tcp://HOST:PORT (raw, the server sets the speed) or rfc2217://HOST:PORT (--baud "
              "is set on the server's port); or a Modbus TCP gateway: modbus-tcp://HOST[:PORT] (port "
              "502), the station as the unit.",
              {defaults.port}))
        ->option_text("P");
    app.add_option("--baud", text.baud,
                   Tr("Line speed, 4800 or 9600 (default 9600; a scan tries 4800,9600)."))
        ->option_text("B");
    // The default shown is read from `text.station` now, before a parse can overwrite it.
    app.add_option(
           "--station", text.station,
           Tr("Station, 0 to 255 (default {1}), or the stations of a bus as 1,3,5-9, each read in turn.",
              {text.station}))
        ->option_text("LIST");
    app.add_option("--timeout", text.timeout,
                   Tr("Longest wait for a reply in ms (default {1}).", {std::to_string(defaults.timeoutMs)}))
        ->option_text("MS");
    app.add_option("--horizon", text.horizon,
                   Tr("How long after a request its reply may still come, in ms (default {1}, or the timeout "
                      "if longer): until then a reply of its shape is never taken for a later request's.",
                      {std::to_string(defaults.horizonMs)}))
        ->option_text("MS");
    app.add_option("--interval", text.interval,
                   Tr("Poll every MS milliseconds until --count rounds or Ctrl-C."))
        ->option_text("MS");
    app.add_option("--count", text.count, Tr("Number of rounds of readings."))->option_text("N");
    app.add_option("--format", text.format, Tr("text (default), json or csv."))->option_text("F");
    // The three flags are written to `options` during the parse and pass through no conversion, so
    // CheckOptions can rely on `options.scan` from its start.
    app.add_flag("--scan", options.scan,
                 Tr("Look for transmitters at every station of --station (default 1-247) and every speed of "
                    "--baud (default 4800,9600), read-only, and read each one found in full."));
    app.add_flag("--quiet", options.quiet,
                 Tr("Print no readings: for a gateway, whose readings go to its broker. Failures, the port's "
                    "and the broker's comings and goings, and the summary still go to standard error."));
    app.add_flag("--trace", options.trace,
                 Tr("Show every frame sent (>) and received (<), and the bytes thrown away, in hex on "
                    "standard error."));
    app.add_option(
           "--serve", text.serve,
           Tr("Share the line with Modbus TCP clients (SCADA, Home Assistant, the configurator's window): "
              "their function 3 requests are forwarded one at a time, beside the poll's readings if KINDs "
              "are given, until stopped otherwise; PORT on loopback, ADDR:PORT on an IPv4 address, or "
              "[ADDR]:PORT on an IPv6 one ([::] every one)."))
        ->option_text("modbus-tcp://[ADDR:]PORT");
    DeclarePlatformOptions(app, options, text.platform);
    app.add_option("KIND", text.kinds, Tr("What to read; several may be given."));
    app.add_option("--config", text.config,
                   Tr("Read long options from FILE as key = value lines (# starts a comment); "
                      "the command line wins."))
        ->option_text("FILE");
    app.set_version_flag("--version", "hq5n-query " HQ5N_VERSION, Tr("Show the version."));
}

// The options as given, checked into `options`.
std::optional<UsageError> CheckOptions(const CLI::App& app, const OptionText& text, QueryOptions& options) {
    // Needs an `options` that no earlier check has touched: the scan speeds and the kinds are
    // appended, not replaced. After an error it is left half filled, and the callers return the
    // error in its place.
    options.port = text.port;
    const auto speedNamed = [](std::string_view name) -> std::optional<LineSpeed> {
        if (name == "4800")
            return LineSpeed::Bps4800;
        if (name == "9600")
            return LineSpeed::Bps9600;
        return std::nullopt;
    };
    if (options.scan) {
        // `text.baud` holds "9600" even when --baud was not given, so the count decides whether a
        // scan tries both speeds.
        const std::string speeds = app.count("--baud") > 0 ? text.baud : "4800,9600";
        // Walks the pieces between commas. For "4800,9600" the first round has start 0 and end 4,
        // the second start 5 and end 9, and start 10 then ends the loop. The test is <= and not <
        // so that a trailing comma is noticed: "4800," yields an empty last piece at start 5,
        // which is no speed and is refused.
        for (std::size_t start = 0, end = 0; start <= speeds.size(); start = end + 1) {
            end = std::min(speeds.find(',', start), speeds.size());
            const std::optional<LineSpeed> speed =
                speedNamed(std::string_view(speeds).substr(start, end - start));
            // A speed named twice is refused as well, since the scan would go over the same
            // stations again at that speed.
            if (!speed || std::find(options.scanSpeeds.begin(), options.scanSpeeds.end(), *speed) !=
                              options.scanSpeeds.end())
                return UsageError{
                    Tr("--baud of a scan must be 4800, 9600 or 4800,9600, not '{1}'", {text.baud})};
            options.scanSpeeds.push_back(*speed);
        }
        // The list can't be empty here, because even an empty text gives one piece and that piece
        // is refused above.
        options.speed = options.scanSpeeds.front();
    } else if (const std::optional<LineSpeed> speed = speedNamed(text.baud)) {
        options.speed = *speed;
    } else {
        return UsageError{Tr("--baud must be 4800 or 9600, not '{1}'", {text.baud})};
    }

    const auto stations =
        ParseStationList(options.scan && app.count("--station") == 0 ? "1-247" : text.station);
    if (!stations)
        return UsageError{Tr("--station must be whole numbers from 0 to 255 or ranges of them, each once, as "
                             "1,3,5-9, not '{1}'",
                             {text.station})};
    options.stations = *stations;
    // Address 0 is every transmitter's and 248 to 255 are no one's: a scan would count one device
    // twice, or look where none can be.
    if (options.scan && std::any_of(options.stations.begin(), options.stations.end(),
                                    [](std::uint8_t station) { return station == 0 || station > 247; }))
        return UsageError{Tr("--station of a scan must be from 1 to 247, not '{1}'", {text.station})};

    // Checked before the horizon, whose lower bound is the timeout.
    const std::optional<int> timeoutMs = NumberIn(text.timeout, 1, 600000);
    if (!timeoutMs)
        return UsageError{Tr("--timeout must be 1 to 600000 ms, not '{1}'", {text.timeout})};
    options.timeoutMs = *timeoutMs;

    // A horizon that is given must not be shorter than the timeout: --timeout 5000 with --horizon
    // 3000 is refused. One that is not given grows with the timeout instead, so raising --timeout
    // alone never leads to an error about --horizon.
    const std::optional<int> horizonMs =
        app.count("--horizon") > 0
            ? NumberIn(text.horizon, *timeoutMs, static_cast<int>(protocol::kLongestHorizon.count()))
            : std::max(QueryOptions().horizonMs, *timeoutMs);
    if (!horizonMs)
        return UsageError{Tr(
            "--horizon must be from the timeout ({1} ms) to {2} ms, not '{3}'",
            {std::to_string(*timeoutMs), std::to_string(protocol::kLongestHorizon.count()), text.horizon})};
    options.horizonMs = *horizonMs;

    // Without the option `intervalMs` is left as it was, which keeps "not given" apart from an
    // interval of 0, which is allowed. The upper limit is 24 hours.
    if (app.count("--interval") > 0) {
        options.intervalMs = NumberIn(text.interval, 0, 86400000);
        if (!options.intervalMs)
            return UsageError{Tr("--interval must be 0 to 86400000 ms, not '{1}'", {text.interval})};
    }
    if (app.count("--count") > 0) {
        options.count = NumberIn(text.count, 1, 1000000000);
        if (!options.count)
            return UsageError{Tr("--count must be a positive number, not '{1}'", {text.count})};
    }

    if (text.format == "json")
        options.format = OutputFormat::Json;
    else if (text.format == "csv")
        options.format = OutputFormat::Csv;
    else if (text.format != "text")
        return UsageError{Tr("--format must be text, json or csv, not '{1}'", {text.format})};

    // Comes before the checks of combinations below: it may still change `options`, and they read
    // `options.mqtt` and `options.http`.
    if (auto problem = CheckPlatformOptions(app, text.platform, options))
        return problem;
    if (app.count("--serve") > 0) {
        constexpr std::string_view kScheme = "modbus-tcp://";
        if (std::string_view(text.serve).substr(0, kScheme.size()) == kScheme)
            options.serve = net::ParseListenAddress(std::string_view(text.serve).substr(kScheme.size()));
        if (!options.serve)
            return UsageError{Tr(
                "--serve must be modbus-tcp://PORT, modbus-tcp://ADDR:PORT or modbus-tcp://[ADDR]:PORT, an "
                "IPv4 or IPv6 address and a port of 0 to 65535, not '{1}'",
                {text.serve})};
    }

    // One given text may hold several names, since a config file's KIND entry arrives as a single
    // argument. It is split at spaces only, and empty pieces are skipped: "a  b" gives "a" at 0 to
    // 1, nothing at 2, and "b" at 3 to 4.
    std::vector<std::string> names;
    for (const std::string& given : text.kinds)
        for (std::size_t start = 0, end = 0; start < given.size(); start = end + 1) {
            end = std::min(given.find(' ', start), given.size());
            if (end > start)
                names.push_back(given.substr(start, end - start));
        }
    for (const std::string& name : names) {
        const std::optional<QueryKind> kind = QueryKindNamed(name);
        if (!kind)
            return UsageError{Tr("unknown KIND '{1}'; KIND is one of: {2}", {name, KindList()})};
        // The order given is kept, and a KIND named twice is entered twice.
        options.kinds.push_back(*kind);
    }
    // A scan must leave through the return in this block, as the last check of the function would
    // otherwise demand the KIND that a scan refuses.
    if (options.scan) {
        for (const char* option : {"--interval", "--count", "--quiet"})
            if (app.count(option) > 0)
                return UsageError{Tr("{1} does not go with --scan", {option})};
        if (options.mqtt)
            return UsageError{Tr("{1} does not go with --scan", {"--mqtt"})};
        if (options.http)
            return UsageError{Tr("--http does not go with --scan: it shows a poll")};
        if (options.serve)
            return UsageError{Tr("--serve does not go with --scan: a scan asks every address itself")};
        if (!options.kinds.empty())
            return UsageError{Tr("--scan takes no KIND: it reads every transmitter it finds in full")};
        return std::nullopt;
    }
    // Serving without a KIND is the other case that needs no reading named. With both a KIND and
    // --serve, this block is passed over and --interval, --count and the publishers are all
    // allowed.
    if (options.kinds.empty() && options.serve) {
        for (const char* option : {"--interval", "--count"})
            if (app.count(option) > 0)
                return UsageError{Tr("{1} goes with a KIND: --serve alone serves until stopped", {option})};
        if (options.mqtt || options.http)
            return UsageError{Tr("{1} goes with a KIND: what clients ask through --serve is theirs alone",
                                 {options.mqtt ? "--mqtt" : "--http"})};
        return std::nullopt;
    }
    if (options.kinds.empty())
        return UsageError{Tr("name at least one KIND: {1}", {KindList()})};
    return std::nullopt;
}

// The options of a config file as arguments, ahead of the command line's: the ones the command
// line does not give. `origins` says where each came from, so that what is wrong with one names
// its line.
std::variant<std::vector<std::string>, UsageError>
ConfigArguments(const CLI::App& app, const OptionText& text, std::map<std::string, int>& origins) {
    // The name is UTF-8, whatever the system's code page.
    std::ifstream in(std::filesystem::path(reinterpret_cast<const char8_t*>(text.config.c_str())),
                     std::ios::binary);
    // errno has to be read before another call can change it, which is why the message is built
    // right at the failed open.
    if (!in)
        return UsageError{Tr("cannot read the config file {1}: {2}", {text.config, std::strerror(errno)})};
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A positional has no long name, so the loop below would not find KIND and it is entered by
    // hand. The other keys come from what `app` declares, so an option added to DeclareOptions can
    // be used in the file with no change here. Leaving out "config" keeps one file from naming
    // another.
    std::vector<std::string> known = {kKindKey};
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames())
            if (name != "help" && name != "version" && name != "config")
                known.push_back(name);
    auto read = ReadConfig(text.config, content, known);
    if (const auto* problem = std::get_if<ConfigProblem>(&read))
        return UsageError{problem->message};
    std::vector<std::string> arguments;
    for (const ConfigEntry& entry : std::get<std::vector<ConfigEntry>>(read)) {
        const std::string option = "--" + entry.key;
        if (entry.key == kKindKey) {
            // KINDs are not merged: a single one on the command line sets aside those of the file.
            // No origin is recorded, as KIND is passed on without an option name.
            if (text.kinds.empty())
                arguments.push_back(entry.value);
            continue;
        }
        // Skipping the entry is what lets the command line win. Passing both would make CLI11
        // refuse the option as given more than once.
        if (app.count(option) > 0)
            continue;
        origins[option] = entry.line;
        // CLI11 expects no value for a flag, so a maximum of 0 tells flags from options that take
        // one.
        if (app.get_option(option)->get_expected_max() == 0) {
            // A flag: on or off.
            static const std::map<std::string, bool> kSwitches = {
                {"true", true},   {"yes", true}, {"on", true},   {"1", true},
                {"false", false}, {"no", false}, {"off", false}, {"0", false}};
            const auto setting = kSwitches.find(entry.value);
            if (setting == kSwitches.end())
                return UsageError{text.config + ":" + std::to_string(entry.line) + ": " +
                                  Tr("'{1}' is true or false, not '{2}'", {entry.key, entry.value})};
            // A flag that is off adds no argument and so keeps its default. The words are matched
            // exactly, so "True" is an error.
            if (setting->second)
                arguments.push_back(option);
            continue;
        }
        arguments.push_back(option);
        arguments.push_back(entry.value);
    }
    return arguments;
}

// Reads `arguments` into `options`, and what is wrong with them.
std::optional<std::variant<UsageError, HelpRequest>> Parse(CLI::App& app,
                                                           const std::vector<std::string>& arguments) {
    // CLI11 takes the arguments from the back of the vector and uses it up, so it wants them in
    // reverse. The copy also leaves the caller's list whole for a second parse.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // All the exceptions caught below derive from CLI::ParseError, so its handler must stay
        // last or it would hide the others.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return HelpRequest{app.help()};
    } catch (const CLI::CallForVersion&) {
        return HelpRequest{"hq5n-query " HQ5N_VERSION "\n"};
    } catch (const CLI::ExtrasError& error) {
        const std::string_view said = error.what();
        // The message ends with a colon, a space and the arguments not recognised; adding 2 steps
        // over the colon and the space.
        return UsageError{Tr("unknown option '{1}'", {said.substr(said.find(": ") + 2)})};
    } catch (const CLI::ArgumentMismatch& error) {
        // Its words, in the user's language where they are the usual two mistakes.
        const std::string said = error.what();
        // The message starts with the option's name, so "--port: ... missing" gives "--port". This
        // hangs on CLI11's wording: a message that matches neither test below is passed on
        // untranslated.
        const std::string option = said.substr(0, said.find(':'));
        if (said.ends_with(" missing"))
            return UsageError{Tr("{1} wants a value", {option})};
        if (said.find(": At Most ") != std::string::npos)
            return UsageError{Tr("{1} is given more than once", {option})};
        return UsageError{said};
    } catch (const CLI::ParseError& error) {
        return UsageError{error.what()};
    }
    return std::nullopt;
}

} // namespace

std::variant<QueryOptions, UsageError, HelpRequest>
ParseQueryOptions(const std::vector<std::string>& arguments) {
    const std::string about = Tr(
        "Reads values out of an HQ5N flow transmitter over Modbus RTU.\nKIND is one of: {1}.", {KindList()});
    CLI::App app(about, "hq5n-query");
    OptionText text;
    QueryOptions options;
    DeclareOptions(app, text, options);
    // Help, the version or a mistake in the command line itself ends here, before a config file is
    // opened.
    if (auto stopped = Parse(app, arguments))
        return std::visit(
            [](auto&& outcome) -> std::variant<QueryOptions, UsageError, HelpRequest> { return outcome; },
            *stopped);
    if (app.count("--config") == 0) {
        // Done only when there is no config file. With one, the command line alone may rightly be
        // incomplete, for example without a KIND that the file supplies.
        if (auto problem = CheckOptions(app, text, options))
            return *problem;
        return options;
    }
    // Once more, with the file's options ahead of the command line's.
    std::map<std::string, int> origins;
    auto fromFile = ConfigArguments(app, text, origins);
    if (const auto* problem = std::get_if<UsageError>(&fromFile))
        return *problem;
    std::vector<std::string> all = std::get<std::vector<std::string>>(fromFile);
    all.insert(all.end(), arguments.begin(), arguments.end());
    // New objects, because the first parse has already written flags and KINDs into the old ones.
    // The old `text` is still needed for the file's name in the message below.
    CLI::App again(about, "hq5n-query");
    OptionText textAgain;
    QueryOptions optionsAgain;
    DeclareOptions(again, textAgain, optionsAgain);
    std::optional<UsageError> problem;
    if (auto stopped = Parse(again, all)) {
        if (auto* usage = std::get_if<UsageError>(&*stopped))
            problem = *usage;
    } else {
        problem = CheckOptions(again, textAgain, optionsAgain);
    }
    if (!problem)
        return optionsAgain;
    // What is wrong with a value from the file is said at its line.
    const std::string option = problem->message.substr(0, problem->message.find_first_of(" :"));
    if (const auto origin = origins.find(option); origin != origins.end())
        problem->message = text.config + ":" + std::to_string(origin->second) + ": " + problem->message;
    return *problem;
}

} // namespace hq5n::cli
