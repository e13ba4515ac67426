// Target: hq5n-query --scan looks at all 247 addresses at both speeds within 30 s on a line that
// keeps to the real character rate, beside what the line itself needs for as many requests and
// replies. Three transmitters answer (at 1, 100 and 247), each then read in full.
//
// Usage: scan_time [RUNS]   (a release build: cmake --preset bench && cmake --build --preset bench
// --target scan_time && build/bench/bench/scan_time)

#include "measure_program.h"
#include "pair_ratios.h"
#include "protocol/bus_time.h"
#include "sim/pty_server.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace hq5n::protocol;
using namespace hq5n::sim;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    SimulatorSettings line;
    line.paced = true;
    line.slave.stations = {1, 100, 247};
    line.slave.answerAddressZero = false;
    PtyServer sim(line);
    if (!sim.Start())
        return 1;
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const Run scan =
            Measure({HQ5N_QUERY, "--port", sim.DevicePath(), "--scan", "--format", "json"}, -1, true);
        if (!scan.Succeeded()) {
            std::printf("run %d failed\n", run);
            return 1;
        }
        seconds.push_back(scan.wallMs / 1000);
    }
    // Every address answering at once: its request, a one-register reply and the silences after
    // each, at each speed.
    const double limit = 247 * (std::chrono::duration<double>(WireTime(QK_UNIT, LineSpeed::Bps4800)).count() +
                                std::chrono::duration<double>(WireTime(QK_UNIT, LineSpeed::Bps9600)).count());
    std::printf("A scan of 247 addresses at 4800 and 9600 bit/s, paced, %d runs:\n"
                "| median | least | most | the line alone | target |\n|---|---|---|---|---|\n"
                "| %.1f s | %.1f s | %.1f s | %.1f s | 30 s |\n",
                runs, PairRatios::At(seconds, 0.5), PairRatios::At(seconds, 0.0),
                PairRatios::At(seconds, 1.0), limit);
    return 0;
}
