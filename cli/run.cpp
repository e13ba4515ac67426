#include "cli/run.h"

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/line_health.h"
#include "cli/platform.h"
#include "cli/progress_bar.h"
#include "cli/query_options.h"
#include "cli/scan.h"
#include "language/translation.h"
#include "mqtt/discovery.h"
#include "protocol/bus_time.h"
#include "protocol/frame_trace.h"
#include "protocol/quantities.h"
#include "reader/output_format.h"
#include "reader/reading.h"
#include "serve/mbap_server.h"
#include "serve/serving.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hq5n::cli {

using namespace hq5n::protocol;
using namespace hq5n::reader;
using language::Tr;

namespace {

using Clock = std::chrono::steady_clock;

// A port that is away, at start or later: it is opened again every round until it is back.
constexpr const char* kReopenText = language::Translatable("每轮重新打开一次");

bool Stopping() { return StopSignal() != 0 || OutputClosed(); }

void Trace(TraceDirection direction, std::span<const std::uint8_t> bytes) {
    const std::string note = direction == TraceDirection::Discarded ? Tr(" (discarded)")
                             : direction == TraceDirection::Echo    ? Tr(" (echo)")
                                                                    : std::string();
    Print(Stream::Err, TraceLine(std::chrono::system_clock::now(),
                                 direction == TraceDirection::Sent ? '>' : '<', bytes, note));
}

// The start of the first round still ahead: a round that a slow reading made us miss is skipped,
// not made up for back to back.
Clock::time_point NextRound(Clock::time_point start, std::chrono::milliseconds interval,
                            Clock::time_point now) {
    if (interval.count() == 0 || now <= start)
        return start;
    const auto missed = (now - start + interval - Clock::duration(1)) / interval;
    return start + missed * interval;
}

// `value` with `digits` decimals.
std::string Decimal(double value, int digits) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", digits, value);
    return text.data();
}

// Readings per second against what the line could carry of the same requests at its speed: a bus
// near its limit has no room for another station or a shorter interval.
std::string BusUse(const QueryOptions& options, int readings, Clock::duration took) {
    std::chrono::microseconds round{0};
    for (const QueryKind kind : options.kinds)
        round += WireTime(kind, options.speed);
    round *= static_cast<long long>(options.stations.size());
    const double seconds = std::chrono::duration<double>(took).count();
    const double perSecond = seconds > 0 ? readings / seconds : 0.0;
    const double limit = static_cast<double>(options.kinds.size() * options.stations.size()) /
                         std::chrono::duration<double>(round).count();
    return Tr("{1} readings in {2} s, {3} a second; the line carries at most {4} a second of them at "
              "{5} bit/s ({6} % in use)",
              {std::to_string(readings), Decimal(seconds, 1), Decimal(perSecond, 2), Decimal(limit, 1),
               std::to_string(BitsPerSecond(options.speed)), Decimal(100.0 * perSecond / limit, 0)});
}

// A poll's running account.
struct Tally {
    int completed = 0;
    int failed = 0;
    std::map<std::uint8_t, std::string> flowUnits; // each station's, as last read
    LineHealth health;
};

// Says what the operator should know of a reading beyond its values: the port's comings and
// goings, and why it failed.
void ReportReading(const QueryOptions& options, const std::string& devicePath, const std::string& openNote,
                   const Reading& reading) {
    const bool bus = options.stations.size() > 1;
    if (reading.portChange == PortChange::Regained)
        Say(ReadingTime(reading) + ' ' + Tr("{1} 已重新打开", {devicePath}));
    if (reading.portChange == PortChange::Regained && !openNote.empty())
        Say(openNote);
    if (reading.Succeeded())
        return;
    // A port that stays away is said once, not every round.
    if (reading.error == ReadingError::PortClosed && reading.portChange != PortChange::Lost)
        return;
    const std::string more = reading.portChange == PortChange::Lost
                                 ? Tr("({1} 已断开,{2})", {devicePath, Tr(kReopenText)})
                                 : std::string();
    const std::string who = bus ? Tr("工位 {1}", {std::to_string(reading.station)}) + ' ' : std::string();
    Say(ReadingTime(reading) + ' ' + who +
        Tr("{1}: {2}", {Tr(Facts(reading.kind).label), reading.errorSaid}) + more);
}

// One reading of every kind asked from every station: false when a stop request ended it.
bool PollRound(const QueryOptions& options, bool lastRound, TransmitterReader& reader, Publisher* publisher,
               serve::Serving* sharing, Tally& tally, ProgressBar& progress) {
    const bool headed = options.intervalMs.has_value() || options.stations.size() > 1;
    for (const std::uint8_t station : options.stations) {
        for (const QueryKind kind : options.kinds) {
            if (sharing)
                sharing->Turn();
            if (Stopping())
                return false;
            const Then then = lastRound && kind == options.kinds.back() ? Then::Nothing : Then::More;
            const Reading reading = reader.Read(station, kind, std::nullopt, then);
            if (reading.error == ReadingError::Stopped)
                return false;
            ++tally.completed;
            tally.health.Add(reading);
            progress.Clear();
            if (const std::string unit = FlowUnit(reading); !unit.empty())
                tally.flowUnits[reading.station] = unit;
            if (!options.quiet)
                Print(Stream::Out,
                      FormatReading(options.format, reading, headed, tally.flowUnits[reading.station]));
            if (publisher) {
                publisher->Publish(reading);
                for (const std::string& news : publisher->TakeNews())
                    Say(ReadingTime(reading) + ' ' + news);
            }
            ReportReading(options, reader.DevicePath(), reader.OpenNote(), reading);
            tally.failed += reading.Succeeded() ? 0 : 1;
            progress.Show(tally.completed);
        }
    }
    return true;
}

// The longest a round can take: each reading its timeout and a listen as long, and a port to open
// again besides.
std::chrono::milliseconds WorstRound(const QueryOptions& options) {
    const auto readings = static_cast<long long>(options.stations.size() * options.kinds.size());
    return std::chrono::milliseconds(readings * 2 * options.timeoutMs) + std::chrono::seconds(30);
}

long long Microseconds(std::chrono::milliseconds span) {
    return std::chrono::duration_cast<std::chrono::microseconds>(span).count();
}

// What a service manager is told after a round: ready after the first, alive after each, and
// how the round went. The watchdog is given as long as two rounds may take, if the unit's own is
// shorter: a slow interval is no hang.
std::string ServiceState(int round, int readings, int failed, std::chrono::milliseconds longest) {
    std::string state = round == 0 ? "READY=1\n" : "";
    if (const char* given = std::getenv("WATCHDOG_USEC"); round == 0 && given)
        if (const long long needed = 2 * Microseconds(longest); std::atoll(given) < needed)
            state += "WATCHDOG_USEC=" + std::to_string(needed) + "\n";
    return state + "WATCHDOG=1\nSTATUS=round " + std::to_string(round + 1) + ": " + std::to_string(readings) +
           " readings, " + std::to_string(failed) + " failed";
}

// What a poll's end has to say, on standard error: each station's health, the bus's use, and what
// the broker missed.
void ReportEnd(const QueryOptions& options, const Tally& tally, Clock::duration took,
               const Publisher* publisher, const serve::Serving* sharing) {
    if (options.intervalMs) {
        for (const std::string& line : tally.health.Summary())
            Say(line);
        if (options.stations.size() > 1 && tally.completed > 0)
            Say(BusUse(options, tally.completed, took));
    }
    if (sharing)
        for (const std::string& line : sharing->Summary())
            Say(line);
    if (publisher && publisher->Missed() > 0)
        Say(Tr("{1} of {2} readings will never be published: the MQTT broker was away so long that the "
               "readings kept for it overflowed",
               {std::to_string(publisher->Missed()), std::to_string(tally.completed)}));
}

// The serving's figures for the broker: when they changed, every 10 s at most, and at the end.
class ServingFigures {
  public:
    void Publish(const serve::Serving* sharing, Publisher* publisher, bool last) {
        if (!sharing || !publisher || (!last && Clock::now() - m_said < std::chrono::seconds(10)))
            return;
        std::string json = sharing->Json();
        if (json == m_json)
            return;
        publisher->PublishServing(json);
        m_json = std::move(json);
        m_said = Clock::now();
    }

  private:
    std::string m_json;
    Clock::time_point m_said{};
};

// Serves the clients alone, until stopped; the service manager hears of it every second.
int Serve(serve::Serving& clients, const std::string& url, TransmitterReader& reader) {
    TellServiceManager("READY=1\nSTATUS=serving Modbus TCP clients at " + url);
    while (!Stopping()) {
        clients.Until(Clock::now() + std::chrono::seconds(1));
        TellServiceManager("WATCHDOG=1");
    }
    TellServiceManager("STOPPING=1");
    reader.Finish();
    for (const std::string& line : clients.Summary())
        Say(line);
    return kExitOk;
}

} // namespace

int Run(const std::vector<std::string>& arguments) {
    const auto parsed = ParseQueryOptions(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        Say(usage->message + "\n" + Tr("Try 'hq5n-query --help'."));
        return kExitUsage;
    }
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        Print(Stream::Out, help->text);
        return kExitOk;
    }
    QueryOptions options = std::get<QueryOptions>(parsed);

    std::unique_ptr<Demo> demo;
    if (options.demo) {
        Result<std::unique_ptr<Demo>> started = StartDemo();
        if (!started) {
            Say(started.Reason());
            return kExitPort;
        }
        demo = std::move(*started);
        options.port = demo->Port();
    }

    CatchStopRequests();
    const RtuMaster::Trace trace = options.trace ? RtuMaster::Trace(Trace) : RtuMaster::Trace();
    if (options.scan)
        return Scan(options, trace);
    TransmitterReader reader({options.port, options.speed, std::chrono::milliseconds(options.timeoutMs),
                              std::chrono::milliseconds(options.horizonMs)},
                             Devices(), trace, Stopping);
    if (const Status opened = reader.Open(); !opened) {
        std::string why = opened.Reason();
        std::replace(why.begin(), why.end(), '\n', ' ');
        // A poll or a server waits for the port as for one that goes away; a single reading has
        // nothing to wait for, and a port named so that it can never open nothing to wait for.
        if ((!options.intervalMs && !options.serve) || opened.Error().kind == FailureKind::Invalid) {
            Say(why);
            return kExitPort;
        }
        Say(why + Tr(" ({1})", {Tr(kReopenText)}));
        reader.AwaitPort();
    } else if (const std::string note = reader.OpenNote(); !note.empty()) {
        Say(note);
    }
    Result<std::unique_ptr<Publisher>> publisher = StartPublisher(options);
    if (!publisher) {
        Say(publisher.Reason());
        return kExitPort;
    }
    if (Publisher* outlet = publisher->get())
        for (const std::string& news : outlet->TakeNews())
            Say(news);
    // Modbus TCP clients share the line, their requests in turn with the poll's readings.
    std::unique_ptr<serve::MbapServer> server;
    std::optional<serve::Serving> sharing;
    if (options.serve) {
        Result<std::unique_ptr<serve::MbapServer>> listening = serve::MbapServer::Listen(*options.serve, {});
        if (!listening) {
            Say(listening.Reason());
            return kExitPort;
        }
        server = std::move(*listening);
        sharing.emplace(reader, *server, Stopping);
        const std::string url = "modbus-tcp://" + server->Address();
        Say(Tr("Modbus TCP clients are served at {1} on {2}", {url, reader.DevicePath()}));
        if (options.kinds.empty())
            return Serve(*sharing, url, reader);
    }

    // The rounds keep time from here, once the broker (if any) has answered.
    const int rounds = options.count.value_or(options.intervalMs ? 0 : 1); // 0: until stopped
    const auto interval = std::chrono::milliseconds(options.intervalMs.value_or(0));
    const auto start = Clock::now();
    Tally tally;
    ProgressBar progress(
        options.count ? rounds * static_cast<int>(options.stations.size() * options.kinds.size()) : 0);
    if (!options.quiet)
        Print(Stream::Out, OutputHeader(options.format));
    // Home Assistant needs a flow's unit in its config: read once here where the KINDs do not ask
    // for it, and given to the broker alone.
    if (Publisher* outlet = publisher->get();
        outlet && options.mqttDiscovery && mqtt::AsksForAFlow(options.kinds) &&
        std::ranges::none_of(options.kinds, [](QueryKind kind) { return kind == QK_UNIT || kind == QK_ALL; }))
        for (const std::uint8_t station : options.stations)
            if (!Stopping())
                outlet->Publish(reader.Read(station, QK_UNIT, std::nullopt, Then::More));
    // A service is ready once its first round is done: that may take a while on a bus of stations
    // that do not answer, and the service manager is told how long.
    const auto worstRound = WorstRound(options);
    TellServiceManager("EXTEND_TIMEOUT_USEC=" + std::to_string(Microseconds(worstRound)) +
                       "\nSTATUS=reading the first round");
    ServingFigures figures;
    for (int round = 0; (rounds == 0 || round < rounds) && !Stopping(); ++round) {
        if (round > 0) {
            const auto next = NextRound(start, interval, Clock::now());
            if (sharing)
                sharing->Until(next);
            else
                reader.WaitUntil(next);
        }
        const auto [completed, failed] = std::pair(tally.completed, tally.failed);
        if (!PollRound(options, rounds != 0 && round == rounds - 1, reader, publisher->get(),
                       sharing ? &*sharing : nullptr, tally, progress))
            break;
        TellServiceManager(
            ServiceState(round, tally.completed - completed, tally.failed - failed, interval + worstRound));
        figures.Publish(sharing ? &*sharing : nullptr, publisher->get(), false);
    }
    figures.Publish(sharing ? &*sharing : nullptr, publisher->get(), true);
    TellServiceManager("STOPPING=1");
    progress.Clear();
    const auto took = Clock::now() - start;
    reader.Finish();
    if (Publisher* outlet = publisher->get()) {
        outlet->Finish();
        for (const std::string& news : outlet->TakeNews())
            Say(news);
    }
    ReportEnd(options, tally, took, publisher->get(), sharing ? &*sharing : nullptr);
    // Stopped before it could say anything, as a shell reports a program a signal ended.
    if (StopSignal() != 0 && tally.completed == 0)
        return kExitSignalled + StopSignal();
    return tally.failed > 0 ? kExitSomeFailed : kExitOk;
}

} // namespace hq5n::cli
