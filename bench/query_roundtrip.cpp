// Target: one "all" reading with hq5n-query takes no longer than the same 17 registers read by
// mbpoll (a libmodbus master) from the same simulated transmitter over a pseudo-terminal. Both run
// as whole programs, as a script would run them: start, open the port, one round trip, exit.
//
// Usage: query_roundtrip [RUNS]   (needs mbpoll on PATH: apt-get install mbpoll)

#include "sim/pty_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace hq5n::sim;

namespace {

double MedianMs(const QString& program, const QStringList& arguments, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                         process.readAllStandardError().constData());
            return -1;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        std::fprintf(stderr, "mbpoll is not installed (apt-get install mbpoll)\n");
        return 1;
    }
    SimulatorSettings settings;
    settings.frozen = true;
    PtyServer sim(settings);
    sim.Start();
    const QString port = QString::fromStdString(sim.DevicePath());

    const double ours = MedianMs(QStringLiteral(HQ5N_QUERY), {"--port", port, "all"}, runs);
    const double theirs = MedianMs(
        mbpoll,
        {"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-t", "4", "-r", "1", "-c", "17", "-1", port},
        runs);
    if (ours < 0 || theirs < 0)
        return 1;
    std::printf("median of %d runs, one all-values reading (17 registers):\n", runs);
    std::printf(
        "  hq5n-query  %8.2f ms\n  mbpoll      %8.2f ms\n  ratio       %8.2f (below 1: faster than mbpoll)\n",
        ours, theirs, ours / theirs);
    return 0;
}
