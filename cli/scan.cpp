#include "cli/scan.h"

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/line_health.h"
#include "cli/platform.h"
#include "cli/progress_bar.h"
#include "language/translation.h"
#include "protocol/frame_trace.h"
#include "protocol/modbus_codes.h"
#include "protocol/quantities.h"
#include "protocol/reply_frame.h"
#include "protocol/request_table.h"
#include "protocol/unit_names.h"
#include "reader/output_format.h"
#include "reader/reading.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace hq5n::cli {

using namespace hq5n::protocol;
using namespace hq5n::reader;
using language::Tr;

namespace {

using namespace std::chrono_literals;

// A field transmitter begins its reply within a few milliseconds of the request's end; a scan
// waits that and the request's and the short reply's own time on the wire, so that 247 addresses
// at both speeds take under half a minute. A transmitter slower than that is not missed: its late
// reply names it, and it is asked again with the full --timeout.
constexpr auto kTurnRound = 25ms;
// How long the full reading of a transmitter found listens for a second device at its address:
// one that answers the same request more than this after the first is not found by the scan.
constexpr auto kSecondLook = 300ms;
// How many addresses one other station must answer before it is taken for a device that ignores
// the address: fewer could be a slow transmitter's late replies.
constexpr int kAddressBlind = 3;
// A spoiled reply is asked for twice more before the address is called corrupt: noise spoils one
// reply, two devices answering together spoil every one.
constexpr int kLooks = 3;

std::chrono::milliseconds ProbeWait(LineSpeed speed) {
    const auto wire =
        CharacterTime(speed) * static_cast<long long>(RequestFrame().size() + ReplyLength(QK_UNIT));
    return std::chrono::ceil<std::chrono::milliseconds>(wire) + kTurnRound;
}

bool Spoiled(ReadingError error) {
    return error == ReadingError::BadCrc || error == ReadingError::Incomplete ||
           error == ReadingError::Collision;
}

// What the scan found at one address.
struct Finding {
    std::uint8_t station;
    LineSpeed speed;
    Reading reading; // the full one; its values when it succeeded
    bool twoDevices = false;
    bool serverSpeed = false; // on a raw network port, whose speed is the server's and not known here
};

std::string Describe(OutputFormat format, const Finding& found) {
    const std::string station = std::to_string(found.station);
    const std::string baud = found.serverSpeed ? std::string() : std::to_string(BitsPerSecond(found.speed));
    const std::string at = found.serverSpeed ? Tr("station {1} at the server's speed", {station})
                                             : Tr("station {1} at {2} bit/s", {station, baud});
    std::string unit, flow;
    for (const Quantity& quantity : found.reading.reply.Quantities()) {
        if (const auto* code = std::get_if<UnitCode>(&quantity.value))
            unit = UnitName(code->code);
        if (quantity.kind == QK_INSTANT_FLOW)
            flow = JsonValue(quantity.value);
    }
    const std::string problem = found.twoDevices            ? "two-devices"
                                : found.reading.Succeeded() ? std::string()
                                                            : std::string(Words(found.reading.error).name);
    const std::string response = found.reading.responseTime ? Milliseconds(*found.reading.responseTime) : "";
    switch (format) {
    case OutputFormat::Text:
        if (found.twoDevices)
            return Tr("{1}: two devices answer this address", {at}) + '\n';
        if (!found.reading.Succeeded())
            return Tr("{1}: a transmitter whose values could not be read ({2})", {at, problem}) + '\n';
        return Tr("{1}: instant-flow {2} {3}, unit {3}", {at, flow, unit}) + '\n';
    case OutputFormat::Json: {
        std::string out = "{\"time\":" + JsonString(ReadingTime(found.reading)) + ",\"station\":" + station +
                          ",\"baud\":" + (baud.empty() ? "null" : baud);
        if (found.reading.answeredBy)
            out += ",\"answered_by\":" + std::to_string(*found.reading.answeredBy);
        if (!response.empty())
            out += ",\"response_ms\":" + response;
        if (!unit.empty())
            out += ",\"unit\":" + JsonString(unit) + ",\"instant-flow\":" + flow;
        if (!problem.empty())
            out += ",\"problem\":" + JsonString(problem);
        return out + "}\n";
    }
    case OutputFormat::Csv:
        return ReadingTime(found.reading) + ',' + station + ',' + baud + ',' + unit + ',' + flow + ',' +
               response + ',' + problem + ',' +
               (found.reading.answeredBy ? std::to_string(*found.reading.answeredBy) : std::string()) + '\n';
    }
    return {};
}

// The whole scan, for the plant's page: when it ended, the port, whether it was stopped early, and
// each finding as the JSON output has it.
std::string ScanJson(const QueryOptions& options, const std::vector<Finding>& found, bool interrupted) {
    std::string out = "{\"time\":" + JsonString(UtcTimestamp(std::chrono::system_clock::now())) +
                      ",\"port\":" + JsonString(options.demo ? "demo" : options.port) +
                      ",\"interrupted\":" + (interrupted ? "true" : "false") + ",\"found\":[";
    for (const Finding& finding : found) {
        std::string line = Describe(OutputFormat::Json, finding);
        line.pop_back(); // its newline
        out += (out.back() == '[' ? "" : ",") + line;
    }
    return out + "]}";
}

// How a sweep at one speed went.
struct Swept {
    bool opened = false;
    std::string openFailure; // why not, when it did not
    bool setsSpeed = true;   // false on a raw network port, which runs at the server's speed
    bool gateway = false;    // a Modbus TCP gateway's line, whose speed is the gateway's too
    bool shared = false;     // another program had the port: the sweep stopped
    std::optional<std::uint8_t> interruptedAt; // the station a stop request came at
};

// What a device's exception says of it.
std::string ExceptionMeaning(std::uint8_t code) {
    if (LacksTheRegisters(code))
        return Tr("not an HQ5N transmitter");
    if (code == kDeviceFailure)
        return Tr("a transmitter reporting a device failure");
    if (code == kDeviceBusy)
        return Tr("a transmitter that stays busy");
    return Tr("a device that refuses the request");
}

// One speed's sweep.
Swept Sweep(const QueryOptions& options, const RtuMaster::Trace& trace, LineSpeed speed, int& looked,
            ProgressBar& progress, LineHealth& health, std::vector<Finding>& found) {
    TransmitterReader reader({options.port, speed, std::chrono::milliseconds(options.timeoutMs),
                              std::chrono::milliseconds(options.horizonMs)},
                             Devices(), trace, [] { return StopSignal() != 0; });
    if (const Status open = reader.Open(); !open) {
        Swept failed;
        failed.openFailure = open.Reason();
        std::replace(failed.openFailure.begin(), failed.openFailure.end(), '\n', ' ');
        return failed;
    }
    Swept swept;
    swept.opened = true;
    swept.setsSpeed = reader.SetsSpeed();
    swept.gateway = reader.ThroughAGateway();
    // A gateway answers once its own wait on its line is over, or says that nothing answered it:
    // the short look is a serial line's, and each address gets the full --timeout.
    const std::optional<std::chrono::milliseconds> wait =
        swept.gateway ? std::nullopt : std::optional(ProbeWait(speed));
    // The addresses each other station answered in their place: a device that ignores the address
    // answers them all, and the rest of the speed would only hear it again.
    std::map<std::uint8_t, int> answeredInPlace;
    std::optional<std::uint8_t> blindAs;
    std::vector<std::uint8_t> slow; // named by a late reply: asked again with the full timeout
    const auto look = [&](std::uint8_t station, std::optional<std::chrono::milliseconds> probeWait) {
        Reading probe = reader.Read(station, QK_UNIT, probeWait);
        // Every address would say the same, and the other program's traffic would be disturbed
        // by all of them.
        if (probe.error == ReadingError::InUse) {
            progress.Clear();
            Say(probe.errorSaid);
            swept.shared = true;
            return;
        }
        if (probe.error == ReadingError::OtherStation && probe.answeredBy &&
            ++answeredInPlace[*probe.answeredBy] == kAddressBlind) {
            blindAs = *probe.answeredBy;
            progress.Clear();
            Say(Tr(
                "a device at {1} bit/s answers every address as station {2}: the rest of this speed is not "
                "looked at",
                {std::to_string(BitsPerSecond(speed)), std::to_string(*blindAs)}));
            return;
        }
        for (const std::uint8_t late : probe.lateFrom)
            if (late != 0 && std::find(slow.begin(), slow.end(), late) == slow.end())
                slow.push_back(late);
        // A spoiled reply is looked at again with the full timeout: a transmitter too slow for the
        // short wait then answers whole, two devices at one address spoil it again. So is a reply
        // in doubt (a slow transmitter's to the first look, perhaps), once what it answered has
        // settled.
        // A busy transmitter is asked once more.
        int spoiled = 0;
        bool busy = false;
        for (int looks = 1; looks < kLooks && (Spoiled(probe.error) || probe.error == ReadingError::InDoubt ||
                                               (!busy && probe.error == ReadingError::Exception &&
                                                probe.reply.exceptionCode == kDeviceBusy));
             ++looks) {
            spoiled += Spoiled(probe.error) ? 1 : 0;
            busy = busy || probe.error == ReadingError::Exception;
            health.Add(probe);
            probe = reader.Read(station, QK_UNIT);
        }
        spoiled += Spoiled(probe.error) ? 1 : 0;
        const auto report = [&](const Reading& reading, bool twoDevices) {
            found.push_back({station, speed, reading, twoDevices, !swept.setsSpeed});
            progress.Clear();
            Print(Stream::Out, Describe(options.format, found.back()));
        };
        if (probe.error == ReadingError::TwoDevices) {
            health.Add(probe);
            report(probe, true);
        } else if (spoiled == kLooks) {
            // Spoiled every time alike: a transmitter whose replies are, with its own kind of fault.
            health.Add(probe);
            report(probe, false);
        } else if (probe.Succeeded()) {
            health.Add(probe);
            // The second look at a transmitter, long enough for a second device at its address to
            // be heard; one slower than that is asked again with the full timeout.
            Reading all = reader.Read(station, QK_ALL, kSecondLook);
            if (!all.Succeeded() && all.error != ReadingError::TwoDevices) {
                health.Add(all);
                all = reader.Read(station, QK_ALL);
            }
            health.Add(all);
            report(all, all.error == ReadingError::TwoDevices);
        } else if (probe.error == ReadingError::Exception && !GatewayException(probe.reply.exceptionCode)) {
            progress.Clear();
            Say(Tr("station {1} at {2} bit/s answers with exception {3}: {4}",
                   {std::to_string(station), std::to_string(BitsPerSecond(speed)),
                    std::to_string(probe.reply.exceptionCode), ExceptionMeaning(probe.reply.exceptionCode)}));
        }
    };
    for (const std::uint8_t station : options.stations) {
        if (swept.shared || blindAs)
            break;
        if (StopSignal() != 0) {
            swept.interruptedAt = station;
            break;
        }
        look(station, wait);
        progress.Show(++looked, Tr("station {1} at {2} bit/s",
                                   {std::to_string(station), std::to_string(BitsPerSecond(speed))}));
    }
    for (const std::uint8_t station : slow) {
        const bool already = std::any_of(found.begin(), found.end(), [&](const Finding& finding) {
            return finding.station == station && finding.speed == speed;
        });
        if (!already && StopSignal() == 0 && !swept.shared && !blindAs)
            look(station, std::nullopt);
    }
    reader.Finish();
    return swept;
}

} // namespace

int Scan(const QueryOptions& options, const RtuMaster::Trace& trace) {
    CatchStopRequests();
    ProgressBar progress(static_cast<int>(options.stations.size() * options.scanSpeeds.size()));
    LineHealth health;
    std::vector<Finding> found;
    if (options.format == OutputFormat::Csv)
        Print(Stream::Out, "time,station,baud,unit,instant-flow,response_ms,problem,answered_by\n");
    int looked = 0;
    bool opened = false;
    std::string openFailure;
    std::optional<std::pair<std::uint8_t, LineSpeed>> interrupted;
    for (const LineSpeed speed : options.scanSpeeds) {
        if (StopSignal() != 0) {
            interrupted = interrupted.value_or(std::pair(options.stations.front(), speed));
            break;
        }
        const Swept swept = Sweep(options, trace, speed, looked, progress, health, found);
        opened = opened || swept.opened;
        // Said once, though every speed tried it.
        if (!swept.opened && swept.openFailure != openFailure) {
            openFailure = swept.openFailure;
            progress.Clear();
            Say(openFailure);
        }
        if (swept.interruptedAt)
            interrupted = std::pair(*swept.interruptedAt, speed);
        if (swept.shared)
            return kExitPort;
        if (swept.opened && !swept.setsSpeed) {
            progress.Clear();
            if (swept.gateway)
                Say(Tr("{1} is a Modbus TCP gateway, whose line runs at the gateway's speed: "
                       "scanned at that speed only",
                       {options.port}));
            else
                Say(Tr("{1} is a raw network port, which runs at the server's speed: "
                       "scanned at that speed only",
                       {options.port}));
            break;
        }
    }
    progress.Clear();
    // What was found so far is all there is to say: the rest of the bus was not looked at.
    if (interrupted && opened) {
        const std::string station = std::to_string(interrupted->first);
        const std::string baud = std::to_string(BitsPerSecond(interrupted->second));
        Say(Tr("scan interrupted at station {1}, {2} bit/s", {station, baud}));
        if (options.format == OutputFormat::Json)
            Print(Stream::Out, "{\"time\":" + JsonString(UtcTimestamp(std::chrono::system_clock::now())) +
                                   ",\"station\":" + station + ",\"baud\":" + baud +
                                   ",\"problem\":\"interrupted\"}\n");
        else if (options.format == OutputFormat::Csv)
            Print(Stream::Out, UtcTimestamp(std::chrono::system_clock::now()) + ',' + station + ',' + baud +
                                   ",,,,interrupted,\n");
    }
    for (const std::string& line : health.Summary())
        Say(line);
    if (!opened)
        return kExitPort;
    const auto transmitters = std::count_if(found.begin(), found.end(), [](const Finding& finding) {
        return !finding.twoDevices && finding.reading.Succeeded();
    });
    KeepScanResult(options, ScanJson(options, found, interrupted.has_value()));
    const std::string count = std::to_string(transmitters);
    Say(transmitters == 1 ? Tr("{1} transmitter found", {count}) : Tr("{1} transmitters found", {count}));
    if (StopSignal() != 0)
        return kExitSignalled + StopSignal();
    return transmitters > 0 ? kExitOk : kExitSomeFailed;
}

} // namespace hq5n::cli
