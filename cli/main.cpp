// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/output_format.h"
#include "cli/query_options.h"
#include "cli/reading.h"
#include "protocol/bus_time.h"
#include "protocol/frame_trace.h"
#include "protocol/quantities.h"

#ifdef _WIN32
#include "win32/link/utf16_text.h"
#else
#include "cli/mqtt_publisher.h"
#include "sim/pty_server.h"
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace hq5n::cli;
using namespace hq5n::protocol;

namespace {

using Clock = std::chrono::steady_clock;

// Asked before each round and each reading here, and handed to the reader as well. Output that
// nobody takes any longer ends the run just as a signal does.
bool Stopping() { return StopSignal() != 0 || OutputClosed(); }

// The trace goes to standard error, so that standard output holds readings alone. Whatever was not
// sent is marked '<'; the note tells echoes and discarded bytes from an answer.
void Trace(TraceDirection direction, std::span<const std::uint8_t> bytes) {
    const std::string_view note = direction == TraceDirection::Discarded ? " (discarded)"
                                  : direction == TraceDirection::Echo    ? " (echo)"
                                                                         : "";
    Print(Stream::Err, TraceLine(std::chrono::system_clock::now(),
                                 direction == TraceDirection::Sent ? '>' : '<', bytes, note));
}

// The start of the first round still ahead: a round that a slow reading made us miss is skipped,
// not made up for back to back.
Clock::time_point NextRound(Clock::time_point start, std::chrono::milliseconds interval,
                            Clock::time_point now) {
    // Without an interval the rounds follow each other at once: start has already passed, so there
    // is nothing to wait for, and the division below must not see a zero.
    if (interval.count() == 0 || now <= start)
        return start;
    // A division rounded up, by adding the interval less one tick. With rounds every 1000 ms and
    // now at 2300 ms it gives 3, so the next round starts at 3000 ms; at exactly 2000 ms it gives
    // 2, the round due at this moment.
    const auto missed = (now - start + interval - Clock::duration(1)) / interval;
    return start + missed * interval;
}

// Readings per second against what the line could carry of the same requests at its speed: a bus
// near its limit has no room for another station or a shorter interval.
std::string BusUse(const QueryOptions& options, int readings, Clock::duration took) {
    // The time on the wire of one whole round: each kind once for a station, then times the number
    // of stations.
    std::chrono::microseconds round{0};
    for (const QueryKind kind : options.kinds)
        round += WireTime(kind, options.speed);
    round *= static_cast<long long>(options.stations.size());
    const double seconds = std::chrono::duration<double>(took).count();
    const double perSecond = seconds > 0 ? readings / seconds : 0.0;
    // Readings in a round over the round's wire time: 3 kinds from 2 stations in 0.3 s make 20 a
    // second, so 10 readings a second is 50 % in use.
    const double limit = static_cast<double>(options.kinds.size() * options.stations.size()) /
                         std::chrono::duration<double>(round).count();
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(),
                  "%d readings in %.1f s, %.2f a second; the line carries at most %.1f a second of them at "
                  "%d bit/s (%.0f %% in use)",
                  readings, seconds, perSecond, limit, BitsPerSecond(options.speed),
                  100.0 * perSecond / limit);
    return text.data();
}

// Runs the program from its arguments to its exit code: options, simulator, port, broker, rounds,
// closing remarks. Readings go to standard output and everything said about the run to standard
// error, so a script can take the output as it is.
int Run(const std::vector<std::string>& arguments) {
    const auto parsed = ParseQueryOptions(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        Print(Stream::Err, "hq5n-query: " + usage->message + "\nTry 'hq5n-query --help'.\n");
        return kExitUsage;
    }
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        Print(Stream::Out, help->text);
        return kExitOk;
    }
    QueryOptions options = std::get<QueryOptions>(parsed);

#ifndef _WIN32
    // The simulated transmitter needs a pseudo-terminal, which Windows lacks.
    std::unique_ptr<hq5n::sim::PtyServer> simulator;
    // The simulator is declared ahead of the reader, so it is destroyed after it and its terminal
    // outlasts the reader's use of it. Its path replaces the port in the options, and from there
    // on the run treats it like any other port.
    if (options.demo) {
        simulator = std::make_unique<hq5n::sim::PtyServer>();
        try {
            simulator->Start();
        } catch (const std::exception& error) {
            Print(Stream::Err,
                  std::string("hq5n-query: cannot start the simulated transmitter: ") + error.what() + '\n');
            return kExitPort;
        }
        options.port = simulator->DevicePath();
    }
#endif

    // This comes before the port is opened, as Stopping learns of a signal only once the handler
    // is in place.
    CatchStopRequests();
    const RtuMaster::Trace trace = options.trace ? RtuMaster::Trace(Trace) : RtuMaster::Trace();
    TransmitterReader reader(options, trace, Stopping);
    if (const Status opened = reader.Open(); !opened) {
        std::string why = opened.Reason();
        // A reason of several lines is joined into one, so that each message on standard error
        // stays a single line.
        std::replace(why.begin(), why.end(), '\n', ' ');
        Print(Stream::Err, "hq5n-query: " + why + '\n');
        return kExitPort;
    }

    const std::string& devicePath = reader.DevicePath();
    const bool polling = options.intervalMs.has_value();
    const bool bus = options.stations.size() > 1;
    const int rounds = options.count.value_or(polling ? 0 : 1); // 0: until stopped
    const auto interval = std::chrono::milliseconds(options.intervalMs.value_or(0));
    bool anyFailed = false;
    int completed = 0;
#ifndef _WIN32
    std::unique_ptr<MqttPublisher> publisher;
    if (options.mqtt) {
        std::string problem;
        const std::optional<MqttCredentials> credentials =
            LoadMqttCredentials(options.mqttCredentials, problem);
        // The problem text carries failure from both steps: if loading the credentials filled it,
        // no connection is tried, and the check below reports whichever step failed.
        if (problem.empty()) {
            publisher = std::make_unique<MqttPublisher>(
                *options.mqtt, options.mqttCa,
                options.mqttDiscovery
                    ? DiscoveryMessages(options.mqtt->prefix, options.stations, options.kinds)
                    : std::vector<MqttMessage>());
            problem = publisher->Connect(credentials);
        }
        if (!problem.empty()) {
            Print(Stream::Err, "hq5n-query: " + problem + '\n');
            return kExitPort;
        }
    }
#endif
    // The rounds keep time from here, once the broker (if any) has answered.
    const auto start = Clock::now();
    Print(Stream::Out, OutputHeader(options.format));
    for (int round = 0; (rounds == 0 || round < rounds) && !Stopping(); ++round) {
        // The first round starts at once. Later ones are reckoned from the fixed start and not
        // from the end of the round before, so delays do not add up.
        if (round > 0)
            reader.WaitUntil(NextRound(start, interval, Clock::now()));
        for (const std::uint8_t station : options.stations) {
            for (const QueryKind kind : options.kinds) {
                // This leaves the loop over kinds only; the next station meets the same check, and
                // the loop over rounds ends on its own condition.
                if (Stopping())
                    break;
                const Reading reading = reader.Read(station, kind);
                // A reading cut short by the stop is neither counted nor printed, so a signal
                // during the very first one still leaves completed at 0 for the exit code.
                if (reading.error == ReadingError::Stopped)
                    break;
                ++completed;
                if (reading.portChange == PortChange::Regained)
                    Print(Stream::Err,
                          "hq5n-query: " + ReadingTime(reading) + ' ' + devicePath + " is back\n");
                // Failed readings are passed on too: JSON and CSV give them a line of their own,
                // while text gives nothing. The last argument asks for a heading per reading,
                // needed once the output holds more than one round or station.
                Print(Stream::Out, FormatReading(options.format, reading, polling || bus));
#ifndef _WIN32
                // Published before success is looked at, so failures reach the broker as well.
                if (publisher) {
                    publisher->Publish(reading);
                    for (const std::string& news : publisher->TakeNews())
                        Print(Stream::Err, "hq5n-query: " + ReadingTime(reading) + ' ' + news + '\n');
                }
#endif
                if (reading.Succeeded())
                    continue;
                // Set ahead of the check that keeps a missing port quiet, so a failure that goes
                // unmentioned still shows in the exit code.
                anyFailed = true;
                // A port that stays away is said once, not every round.
                if (reading.error == ReadingError::PortClosed && reading.portChange != PortChange::Lost)
                    continue;
                const std::string more = reading.portChange == PortChange::Lost
                                             ? " (" + devicePath + " went away; trying again every round)"
                                             : std::string();
                const std::string who = bus ? "station " + std::to_string(station) + ' ' : std::string();
                Print(Stream::Err, "hq5n-query: " + ReadingTime(reading) + ' ' + who +
                                       std::string(QueryName(kind)) + ": " + std::string(reading.errorText) +
                                       more + '\n');
            }
        }
    }
    // Taken before Finish, whose time would otherwise make the line look less used than it was.
    const auto took = Clock::now() - start;
    reader.Finish();
    if (polling && bus && completed > 0)
        Print(Stream::Err, "hq5n-query: " + BusUse(options, completed, took) + '\n');
#ifndef _WIN32
    if (publisher && publisher->Missed() > 0)
        Print(Stream::Err, "hq5n-query: " + std::to_string(publisher->Missed()) + " of " +
                               std::to_string(completed) +
                               " readings were not published: the MQTT broker was away\n");
#endif
    // Stopped before it could say anything, as a shell reports a program a signal ended.
    if (StopSignal() != 0 && completed == 0)
        return kExitSignalled + StopSignal();
    // A run stopped after at least one reading ends here as well, with 0 or 1. Only one that got
    // no reading reports the signal, as 130 for SIGINT, which is 128 plus 2.
    return anyFailed ? kExitSomeFailed : kExitOk;
}

} // namespace

#ifdef _WIN32
// The arguments as the system has them, in UTF-16, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
    // The list begins after argv[0], the program's own name, as Run expects the arguments alone.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(hq5n::win32::Utf8(argv[i]));
    return Run(arguments);
}
#else
int main(int argc, char** argv) { return Run({argv + 1, argv + argc}); }
#endif
