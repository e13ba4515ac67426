// Targets, each against mbpoll (a libmodbus master, which sleeps 20 ms before it sends) doing the
// same from the same simulated transmitter, and each reading against libmodbus_read as well (a plain
// libmodbus master of our own, which does not sleep), all run as whole programs, as a script runs
// them (start, open the port, one round trip, exit), timed pair by pair, the pairs' ratios reported:
//   a start against a port that is not there: no slower than mbpoll's;
//   one all-values reading (17 registers) on a pseudo-terminal: no slower than mbpoll;
//   the same on a line paced at 9600 bit/s, as a real UART sends (47 bytes, 10 bits each: 49 ms on
//   the wire): at most 1.05 times the wire time, and no slower than mbpoll;
//   the paced reading again while another process holds 20,000 open files, as on a busy desktop,
//   and while 500 processes hold 40 each, as on a machine with many ordinary programs: each at most
//   1.10 times mbpoll's (the reader looks through every open file for a program that already has
//   the device, which mbpoll never does).
//
// Usage: query_roundtrip [RUNS]   (needs mbpoll on PATH: apt-get install mbpoll; measure a release
// build's hq5n-query, build/run/cli/hq5n-query, with a second argument)

#include "measure_program.h"
#include "pair_ratios.h"
#include "sim/pty_server.h"
#include "support/holding_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace hq5n::sim;

namespace {

// 8 request bytes and 39 reply bytes, 10 bits each at 9600 bit/s.
constexpr double kWireMs = 47 * 10 * 1000.0 / 9600;

struct Command {
    const char* name;
    QString program;
    QStringList arguments;
    int exitCode;
};

QStringList MbpollRead(const QString& port) {
    return {"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-t", "4", "-r", "1", "-c", "17", "-1", port};
}

// The run's wall time; its CPU time (user and system) goes to `cpuMs`.
double RunMs(const Command& command, std::vector<double>& cpuMs) {
    QProcess process;
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer clock;
    clock.start();
    process.start(command.program, command.arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != command.exitCode) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(command.program),
                     process.readAllStandardError().constData());
        return -1;
    }
    const double wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    cpuMs.push_back(CpuMs(after) - CpuMs(before));
    return wallMs;
}

// The pairs' ratios of `ours` to `theirs`, and what each run cost in CPU.
bool Compare(const char* what, const Command& ours, const Command& theirs, int runs, double wireMs = 0) {
    std::vector<double> ourCpu;
    std::vector<double> theirCpu;
    const PairRatios result = MeasurePairs(
        runs, [&] { return RunMs(ours, ourCpu); }, [&] { return RunMs(theirs, theirCpu); });
    if (result.ratios.empty())
        return false;
    result.Print(what, ours.name, theirs.name);
    std::printf("  CPU a run      %s %.2f ms, %s %.2f ms (medians)\n", ours.name, PairRatios::At(ourCpu, 0.5),
                theirs.name, PairRatios::At(theirCpu, 0.5));
    if (wireMs > 0)
        std::printf("  wire time      %8.2f ms: %s %.3f of it, %s %.3f (medians)\n", wireMs, ours.name,
                    PairRatios::At(result.ours, 0.5) / wireMs, theirs.name,
                    PairRatios::At(result.theirs, 0.5) / wireMs);
    return true;
}

// One all-values reading from `port`, ours against mbpoll's and against a plain libmodbus master's.
bool CompareReading(const char* what, const QString& query, const QString& mbpoll, const QString& port,
                    int runs, double wireMs) {
    const Command ours{"hq5n-query", query, {"--port", port, "all"}, 0};
    return Compare(what, ours, {"mbpoll", mbpoll, MbpollRead(port), 0}, runs, wireMs) &&
           Compare(what, ours, {"libmodbus", QStringLiteral(HQ5N_LIBMODBUS_READ), {port}, 0}, runs, wireMs);
}

// `processes` processes holding `files` open files each until they are killed, as a desktop's
// browsers and editors do (as many as the limit allows); their pids once the files are open, none
// when one could not be started.
std::vector<pid_t> HoldFiles(int processes, int files) {
    std::vector<pid_t> holders;
    long held = 0;
    for (int i = 0; i < processes; ++i) {
        const pid_t holder = StartHolding([files] {
            for (int opened = 0; opened < files && open("/dev/null", O_RDONLY) >= 0; ++opened) {
            }
            return true;
        });
        if (holder < 0) {
            for (const pid_t started : holders)
                StopHolding(started);
            return {};
        }
        holders.push_back(holder);
        held += std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(holder) + "/fd"),
                              std::filesystem::directory_iterator());
    }
    std::printf("(%d processes hold %ld open files in all)\n", processes, held);
    return holders;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QString query = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(HQ5N_QUERY);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        std::fprintf(stderr, "mbpoll is not installed (apt-get install mbpoll)\n");
        return 1;
    }
    const QString missing = QStringLiteral("/dev/hq5n-no-such-port");
    if (!Compare("start against a missing port", {"hq5n-query", query, {"--port", missing, "all"}, 3},
                 {"mbpoll", mbpoll, MbpollRead(missing), 1}, runs))
        return 1;

    for (const bool paced : {false, true}) {
        SimulatorSettings settings;
        settings.frozen = true;
        settings.paced = paced;
        PtyServer sim(settings);
        sim.Start();
        const QString port = QString::fromStdString(sim.DevicePath());
        if (!CompareReading(paced ? "one all-values reading, paced at 9600 bit/s" : "one all-values reading",
                            query, mbpoll, port, runs, paced ? kWireMs : 0))
            return 1;
        if (!paced)
            continue;
        for (const auto& [what, processes, files] :
             {std::tuple{"the same, one process holding 20,000 open files", 1, 20000},
              std::tuple{"the same, 500 processes holding 40 open files each", 500, 40}}) {
            const std::vector<pid_t> holders = HoldFiles(processes, files);
            if (holders.empty()) {
                std::fprintf(stderr, "query_roundtrip: cannot start the processes holding files\n");
                return 1;
            }
            const bool compared = CompareReading(what, query, mbpoll, port, runs, kWireMs);
            for (const pid_t holder : holders)
                StopHolding(holder);
            if (!compared)
                return 1;
        }
    }
    return 0;
}
