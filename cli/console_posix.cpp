#include "cli/console.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hq5n::cli {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopSignal = 0;
bool outputClosed = false;

void RequestStop(int signal) { stopSignal = signal; }

} // namespace

bool IsTerminal(Stream stream) { return isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1; }

int ErrorColumns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void Print(Stream stream, const std::string& text) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE && stream == Stream::Out)
            outputClosed = true;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void CatchStopRequests() {
    // Without SA_RESTART, so that a signal also cuts a sleep short.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // A dropped SSH session hangs up the terminal: the same clean end as Ctrl-C, or the lock file
    // and the device's exclusive mode would outlive us.
    for (const int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaction(stop, &action, nullptr);
    // A closed output is seen as EPIPE and ends the poll; dying of it would leave the lock file.
    signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return stopSignal; }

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

} // namespace hq5n::cli
