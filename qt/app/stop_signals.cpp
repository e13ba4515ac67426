/*
 * Turns stop signals into stopRequested on the event loop: the handler writes a byte to a socket
 * pair, and a notifier at the other end reads it and emits.
 */
#include "qt/app/stop_signals.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace hq5n::qt {

namespace {

// The handler may only write: the pair's other end wakes the event loop.
int wakeUp[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

void Wake(int) {
    const char byte = 1;
    (void)!::write(wakeUp[0], &byte, 1);
}

} // namespace

StopSignals::StopSignals() {
    // Without the pair no handler is installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeUp) != 0)
        return;
    m_notifier = new QSocketNotifier(wakeUp[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Empties the non-blocking socket, so signals arriving together cause one stopRequested.
        while (::read(wakeUp[1], bytes, sizeof bytes) > 0) {
        }
        emit stopRequested();
    });
    struct sigaction action {};
    action.sa_handler = Wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
    // Default handling comes back first, since Wake must not write to a closed descriptor.
    for (const int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
    for (int& fd : wakeUp)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

} // namespace hq5n::qt
