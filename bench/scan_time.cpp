// Target: hq5n-query --scan looks at all 247 addresses at both speeds within 30 s on a line that
// keeps to the real character rate, beside what the line itself needs for as many requests and
// replies. Three transmitters answer (at 1, 100 and 247), each then read in full. Then the same bus
// with a fourth, at 50, that takes 400 ms to answer: how long the scan takes, and whether every run
// finds all four.
//
// Usage: scan_time [RUNS]   (a release build: cmake --preset bench && cmake --build --preset bench
// --target scan_time && build/bench/bench/scan_time)

#include "measure_program.h"
#include "pair_ratios.h"
#include "protocol/bus_time.h"
#include "sim/pty_server.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace hq5n::protocol;
using namespace hq5n::sim;

namespace {

// `runs` scans of the bus `line` serves: their times in seconds, and how many runs found every one
// of its transmitters; none when a run failed.
std::optional<std::pair<std::vector<double>, int>> Scans(const SimulatorSettings& line, int runs) {
    PtyServer sim(line);
    if (!sim.Start())
        return std::nullopt;
    std::vector<double> seconds;
    int whole = 0;
    for (int run = 0; run < runs; ++run) {
        const Run scan = Measure({HQ5N_QUERY, "--port", sim.DevicePath(), "--scan", "--format", "json"});
        if (!scan.Succeeded())
            return std::nullopt;
        seconds.push_back(scan.wallMs / 1000);
        std::size_t found = 0;
        for (const std::uint8_t station : line.slave.stations)
            found += scan.out.find("\"station\":" + std::to_string(station) +
                                   ",\"baud\":9600,\"answered_by\"") != std::string::npos
                         ? 1
                         : 0;
        whole += found == line.slave.stations.size() ? 1 : 0;
    }
    return std::pair(seconds, whole);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    SimulatorSettings line;
    line.paced = true;
    line.slave.stations = {1, 100, 247};
    line.slave.answerAddressZero = false;
    // Every address answering at once: its request, a one-register reply and the silences after
    // each, at each speed.
    const double limit = 247 * (std::chrono::duration<double>(WireTime(QK_UNIT, LineSpeed::Bps4800)).count() +
                                std::chrono::duration<double>(WireTime(QK_UNIT, LineSpeed::Bps9600)).count());
    std::printf(
        "A scan of 247 addresses at 4800 and 9600 bit/s, paced, %d runs:\n"
        "| bus | median | least | most | runs that found every transmitter | the line alone | target |\n"
        "|---|---|---|---|---|---|---|\n",
        runs);
    SimulatorSettings slow = line;
    slow.slave.stations = {1, 50, 100, 247};
    slow.replyDelayOf[50] = 400;
    for (const auto& [name, bus] : {std::pair{"1, 100, 247", line}, std::pair{"and 50, 400 ms late", slow}}) {
        const auto scans = Scans(bus, runs);
        if (!scans) {
            std::printf("a scan of %s failed\n", name);
            return 1;
        }
        const auto& [seconds, whole] = *scans;
        std::printf("| %s | %.1f s | %.1f s | %.1f s | %d of %d | %.1f s | 30 s |\n", name,
                    PairRatios::At(seconds, 0.5), PairRatios::At(seconds, 0.0), PairRatios::At(seconds, 1.0),
                    whole, runs, limit);
    }
    return 0;
}
