// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/exit_codes.h"
#include "cli/output_format.h"
#include "cli/query_options.h"
#include "cli/reading.h"
#include "link/link_state.h"
#include "protocol/query_names.h"
#include "sim/pty_server.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) { g_stopRequested = 1; }

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

// Sleeps until `deadline` or until Ctrl-C, whichever comes first.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    while (!g_stopRequested && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(50), deadline - std::chrono::steady_clock::now()));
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
    const QueryOptions& options = std::get<QueryOptions>(parsed);

    std::unique_ptr<PtyServer> simulator;
    g_strPort = options.port;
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
        g_strPort = simulator->DevicePath();
    }
    g_strBaud = options.baud;

    TransmitterReader reader(options.station, std::chrono::milliseconds(options.timeoutMs));
    if (const QString why = reader.Open(); !why.isEmpty()) {
        Print(stderr, QStringLiteral("hq5n-query: %1\n")
                          .arg(QString(why).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return kExitPort;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    const bool polling = options.intervalMs.has_value();
    const int rounds = options.count.value_or(polling ? 0 : 1); // 0: until stopped
    const auto interval = std::chrono::milliseconds(options.intervalMs.value_or(0));
    const auto start = std::chrono::steady_clock::now();
    bool anyFailed = false;
    Print(stdout, OutputHeader(options.format));
    for (int round = 0; (rounds == 0 || round < rounds) && !g_stopRequested; ++round) {
        SleepUntil(start + round * interval);
        for (const int kind : options.kinds) {
            if (g_stopRequested)
                break;
            const Reading reading = reader.Read(kind);
            Print(stdout, FormatReading(options.format, reading, polling));
            if (!reading.Succeeded()) {
                anyFailed = true;
                Print(stderr, QStringLiteral("hq5n-query: %1: %2\n")
                                  .arg(QString::fromUtf8(kQueryNames[static_cast<std::size_t>(kind)].data()),
                                       reading.error));
            }
        }
    }
    return anyFailed ? kExitSomeFailed : kExitOk;
}
