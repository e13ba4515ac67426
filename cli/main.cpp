// hq5n-query: reads values out of an HQ5N flow transmitter for scripts, cron jobs and logs.

#include "cli/exit_codes.h"
#include "cli/output_format.h"
#include "cli/query_options.h"
#include "cli/reading.h"
#include "protocol/frame_trace.h"
#include "protocol/query_names.h"
#include "sim/pty_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace hq5n::cli;
using namespace hq5n::protocol;
using namespace hq5n::sim;

namespace {

using Clock = std::chrono::steady_clock;

using namespace std::chrono_literals;

// The signal that asked us to stop; 0 until one came.
volatile std::sig_atomic_t stopSignal = 0;

void RequestStop(int signal) { stopSignal = signal; }

// The program that reads our output has gone (`| head -1`): its end of the pipe is closed.
bool outputClosed = false;

// Looked at every 50 ms at most, also during the wait between rounds, so that a poll whose output
// nobody reads ends at once rather than at its next line; a reading costs no system call for it.
bool OutputClosed() {
    static Clock::time_point next;
    if (outputClosed || Clock::now() < next)
        return outputClosed;
    next = Clock::now() + 50ms;
    pollfd output = {STDOUT_FILENO, 0, 0};
    outputClosed = ::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
    return outputClosed;
}

bool Stopping() { return stopSignal != 0 || OutputClosed(); }

// Without SA_RESTART, so that a signal also cuts a sleep short; the reply wait looks at the flag
// every few tens of milliseconds.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed output is seen as EPIPE and ends the poll; dying of it would leave the lock file.
    signal(SIGPIPE, SIG_IGN);
}

// Straight to the file, a whole line at a time: a log read while it grows never shows half a
// reading, and nothing waits in a buffer when the program is stopped.
void Print(std::FILE* stream, const std::string& text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fileno(stream), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE && stream == stdout)
            outputClosed = true;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void Trace(TraceDirection direction, std::span<const std::uint8_t> bytes) {
    Print(stderr, TraceLine(std::chrono::system_clock::now(), direction == TraceDirection::Sent ? '>' : '<',
                            bytes, direction == TraceDirection::Discarded ? " (discarded)" : ""));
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
    const auto parsed = ParseQueryOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        Print(stderr, "hq5n-query: " + usage->message + "\nTry 'hq5n-query --help'.\n");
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
            Print(stderr,
                  std::string("hq5n-query: cannot start the simulated transmitter: ") + error.what() + '\n');
            return kExitPort;
        }
        options.port = simulator->DevicePath();
    }

    CatchStopSignals();
    const RtuMaster::Trace trace = options.trace ? RtuMaster::Trace(Trace) : RtuMaster::Trace();
    TransmitterReader reader(options, trace, Stopping);
    if (std::string why = reader.Open(); !why.empty()) {
        std::replace(why.begin(), why.end(), '\n', ' ');
        Print(stderr, "hq5n-query: " + why + '\n');
        return kExitPort;
    }

    const std::string& devicePath = reader.DevicePath();
    const bool polling = options.intervalMs.has_value();
    const int rounds = options.count.value_or(polling ? 0 : 1); // 0: until stopped
    const auto interval = std::chrono::milliseconds(options.intervalMs.value_or(0));
    const auto start = Clock::now();
    bool anyFailed = false;
    int completed = 0;
    Print(stdout, OutputHeader(options.format));
    for (int round = 0; (rounds == 0 || round < rounds) && !Stopping(); ++round) {
        if (round > 0)
            reader.WaitUntil(NextRound(start, interval, Clock::now()));
        for (const QueryKind kind : options.kinds) {
            if (Stopping())
                break;
            const Reading reading = reader.Read(kind);
            if (reading.error == ReadingError::Stopped)
                break;
            ++completed;
            if (reading.portChange == PortChange::Regained)
                Print(stderr, "hq5n-query: " + ReadingTime(reading) + ' ' + devicePath + " is back\n");
            Print(stdout, FormatReading(options.format, reading, polling));
            if (reading.Succeeded())
                continue;
            anyFailed = true;
            // A port that stays away is said once, not every round.
            if (reading.error == ReadingError::PortClosed && reading.portChange != PortChange::Lost)
                continue;
            const std::string more = reading.portChange == PortChange::Lost
                                         ? " (" + devicePath + " went away; trying again every round)"
                                         : std::string();
            Print(stderr, "hq5n-query: " + ReadingTime(reading) + ' ' + std::string(QueryName(kind)) + ": " +
                              std::string(reading.errorText) + more + '\n');
        }
    }
    // Stopped before it could say anything, as a shell reports a program a signal ended.
    if (stopSignal != 0 && completed == 0)
        return kExitSignalled + stopSignal;
    return anyFailed ? kExitSomeFailed : kExitOk;
}
