// Targets, for hq5n-query in a plant:
//   serial server: an all-values reading at 9600 bit/s through ser2net (raw TCP and RFC 2217) on
//                  the same machine takes no more than 1.1 times the same reading on the local line
//                  with ser2net's packing of the device's bytes (chardelay) off, which is the server's;
//   bus:           reading a bus of ten stations at 9600 bit/s gets at least 90 % of the stations a
//                  second the line allows;
//   MQTT:          publishing costs at most 25 µs of CPU time a message (an all-values reading makes
//                  10: nine quantities and the whole), and the peak RSS of a
//                  day-long poll (17,280 readings, one every 5 s, simulated back to back) is within
//                  1 MiB of a 1,000-reading poll's.
//
// Every comparison runs the real programs pair by pair and reports the pairs' ratios.
//
// Usage: plant_cost   (a release build: cmake --preset bench && cmake --build --preset bench --target
// plant_cost && build/bench/bench/plant_cost; needs ser2net and mosquitto, which scripts/test installs)

#include "measure_program.h"
#include "pair_ratios.h"
#include "protocol/bus_time.h"
#include "protocol/reply_frame.h"
#include "sim/pty_server.h"
#include "support/mosquitto_broker.h"
#include "support/ser2net_server.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace hq5n::protocol;
using namespace hq5n::sim;

namespace {

// hq5n-query to its end, its output to /dev/null as a log goes to a file.
Run Query(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), HQ5N_QUERY);
    return Measure(arguments, -1, true);
}

std::vector<std::string> Poll(const std::string& port, int readings, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--port",     port, "--format", "json",
                                          "--interval", "0",  "--count",  std::to_string(readings)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back("all");
    return arguments;
}

// On a pseudo-terminal a reply comes at once, so the server's own cost would be measured against
// nothing: the transmitter keeps to the character rate of 9600 bit/s here, as on a real line.
void SerialServer() {
    constexpr int kReadings = 50;
    SimulatorSettings settings;
    settings.paced = true;
    PtyServer sim(settings);
    sim.Start();
    Ser2net server(sim.DevicePath());
    Ser2net unpacked(sim.DevicePath(), true);
    constexpr int kPairs = 10;
    std::printf("\nAll-values readings at 9600 bit/s, %d back to back a run, against the local line:\n",
                kReadings);
    // Either server may still hold the device a moment after its last client has left.
    const auto run = [&](const std::string& port) {
        server.WaitUntilDeviceFree();
        unpacked.WaitUntilDeviceFree();
        const Run done = Query(Poll(port, kReadings));
        return done.Succeeded() ? done.wallMs / kReadings : -1;
    };
    for (const auto& [name, port] :
         {std::pair<const char*, std::string>{"ser2net raw TCP", server.Raw().toStdString()},
          {"ser2net RFC 2217", server.Rfc2217().toStdString()},
          {"ser2net raw TCP, chardelay off", unpacked.Raw().toStdString()},
          {"ser2net RFC 2217, chardelay off", unpacked.Rfc2217().toStdString()}}) {
        const PairRatios result = MeasurePairs(
            kPairs, [&, port = port] { return run(port); }, [&] { return run(sim.DevicePath()); });
        if (result.ratios.empty())
            std::printf("%s: a run failed\n", name);
        else
            result.Print(name, "ms a reading", "local line");
    }
}

void Bus() {
    constexpr int kRounds = 20;
    SimulatorSettings settings;
    settings.slave.stations = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    settings.paced = true;
    PtyServer sim(settings);
    sim.Start();
    const Run run = Query(Poll(sim.DevicePath(), kRounds, {"--station", "1-10"}));
    const double perSecond = kRounds * 10 / (run.wallMs / 1000.0);
    // A real line carries the silences between frames too; the simulator keeps to the character
    // rate of the request and the reply only, so that is what a master can reach on it.
    const double limit = 1e6 / static_cast<double>(WireTime(QK_ALL, LineSpeed::Bps9600).count());
    const double pacedLimit = 9600.0 / 10 / static_cast<double>(RequestFrame().size() + ReplyLength(QK_ALL));
    std::printf("\nA bus of 10 stations at 9600 bit/s, paced, all values, %d rounds:\n", kRounds);
    std::printf("| stations/s | limit of a real line | limit of the paced simulator | share of that "
                "|\n|---|---|---|---|\n"
                "| %.1f | %.1f | %.1f | %.0f %% |\n",
                perSecond, limit, pacedLimit, 100.0 * perSecond / pacedLimit);
}

void Mqtt() {
    PtyServer sim;
    sim.Start();
    MosquittoBroker broker;
    qputenv("HQ5N_MQTT_USERNAME", MosquittoBroker::kUser);
    qputenv("HQ5N_MQTT_PASSWORD", MosquittoBroker::kPassword);
    const std::vector<std::string> mqtt = {"--mqtt", broker.Url("bench").toStdString()};
    constexpr int kReadings = 2000;
    constexpr int kMessages = 10; // of an all-values reading: nine quantities and the whole
    const PairRatios result = MeasurePairs(
        5, [&] { return CpuMs(Query(Poll(sim.DevicePath(), kReadings, mqtt)).usage) / kReadings; },
        [&] { return CpuMs(Query(Poll(sim.DevicePath(), kReadings)).usage) / kReadings; });
    std::printf("\nCPU a reading, %d all-values readings a run:\n", kReadings);
    result.Print("with MQTT against without", "with MQTT", "without");
    std::printf("  publishing costs %.0f µs a reading, %.1f µs a message (medians)\n",
                (PairRatios::At(result.ours, 0.5) - PairRatios::At(result.theirs, 0.5)) * 1000,
                (PairRatios::At(result.ours, 0.5) - PairRatios::At(result.theirs, 0.5)) * 1000 / kMessages);

    std::printf("\nPeak RSS with MQTT:\n| readings | peak RSS |\n|---|---|\n");
    for (const int readings : {1000, 17280})
        std::printf("| %d | %ld KiB |\n", readings,
                    Query(Poll(sim.DevicePath(), readings, mqtt)).usage.ru_maxrss);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SerialServer();
    Bus();
    Mqtt();
    return 0;
}
