// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/exit_codes.h"
#include "cli/output_format.h"
#include "cli/query_options.h"
#include "cli/reading.h"
#include "protocol/frame_trace.h"
#include "protocol/query_names.h"
#include "sim/pty_server.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) { g_stopRequested = 1; }

// Without SA_RESTART, so that a signal also cuts a sleep short; the reply wait looks at the flag
// every few tens of milliseconds.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Print(std::FILE* stream, const QString& text) {
    if (text.isEmpty())
        return;
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

void Trace(TraceDirection direction, const QByteArray& bytes) {
    const std::string line =
        TraceLine(std::chrono::system_clock::now(), direction == TraceDirection::Sent ? '>' : '<',
                  std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size())),
                  direction == TraceDirection::Discarded ? " (discarded)" : "");
    std::fputs(line.c_str(), stderr);
}

// Sleeps until `deadline` or until Ctrl-C, whichever comes first.
void SleepUntil(Clock::time_point deadline) {
    while (!g_stopRequested && Clock::now() < deadline)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - Clock::now()));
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hq5n-query"));

    const auto parsed = ParseQueryOptions(QCoreApplication::arguments());
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        Print(stderr, QStringLiteral("hq5n-query: %1\nTry 'hq5n-query --help'.\n").arg(usage->message));
        return kExitUsage;
    }
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        Print(stdout, help->text);
        return kExitOk;
    }
    QueryOptions options = std::get<QueryOptions>(parsed);

    std::unique_ptr<PtyServer> simulator;
    if (options.demo) {
        simulator = std::make_unique<PtyServer>();
        try {
            simulator->Start();
        } catch (const std::exception& error) {
            Print(
                stderr,
                QStringLiteral("hq5n-query: cannot start the simulated transmitter: %1\n").arg(error.what()));
            return kExitPort;
        }
        options.port = simulator->DevicePath();
    }

    CatchStopSignals();
    const RtuMaster::Trace trace = options.trace ? RtuMaster::Trace(Trace) : RtuMaster::Trace();
    TransmitterReader reader(options, trace, [] { return g_stopRequested != 0; });
    if (const QString why = reader.Open(); !why.isEmpty()) {
        Print(stderr, QStringLiteral("hq5n-query: %1\n")
                          .arg(QString(why).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return kExitPort;
    }

    const bool polling = options.intervalMs.has_value();
    const int rounds = options.count.value_or(polling ? 0 : 1); // 0: until stopped
    const auto interval = std::chrono::milliseconds(options.intervalMs.value_or(0));
    const auto start = Clock::now();
    bool anyFailed = false;
    Print(stdout, OutputHeader(options.format));
    for (int round = 0; (rounds == 0 || round < rounds) && !g_stopRequested; ++round) {
        if (round > 0)
            SleepUntil(NextRound(start, interval, Clock::now()));
        for (const int kind : options.kinds) {
            if (g_stopRequested)
                break;
            const Reading reading = reader.Read(kind);
            if (reading.error == ReadingError::Stopped)
                break;
            if (reading.portChange == PortChange::Regained)
                Print(stderr, QStringLiteral("hq5n-query: %1 %2 is back\n")
                                  .arg(ReadingTime(reading), reader.DevicePath()));
            Print(stdout, FormatReading(options.format, reading, polling));
            if (reading.Succeeded())
                continue;
            anyFailed = true;
            // A port that stays away is said once, not every round.
            if (reading.error == ReadingError::PortClosed && reading.portChange != PortChange::Lost)
                continue;
            const QString more =
                reading.portChange == PortChange::Lost
                    ? QStringLiteral(" (%1 went away; trying again every round)").arg(reader.DevicePath())
                    : QString();
            Print(stderr, QStringLiteral("hq5n-query: %1 %2: %3%4\n")
                              .arg(ReadingTime(reading),
                                   QString::fromUtf8(kQueryNames[static_cast<std::size_t>(kind)].data()),
                                   reading.errorText, more));
        }
    }
    return anyFailed ? kExitSomeFailed : kExitOk;
}
