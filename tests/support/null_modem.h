/*
 * Carries bytes between two pseudo-terminal masters on a thread that runs from construction to
 * destruction. The peers open PathA and PathB, while the thread sleeps in poll until a master has
 * input or the destructor writes to the stop pipe.
 */
#pragma once

// Two pseudo-terminals whose master sides a thread joins, like two serial ports wired together:
// what one slave writes, the other reads. For peers that must open a device path of their own.

#include "support/pseudo_terminal.h"

#include <array>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

class NullModem {
  public:
    NullModem() {
        for (PseudoTerminal& end : m_ends)
            end = OpenPseudoTerminal();
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot create a pipe");
        m_thread = std::thread([this] { Pump(); });
    }

    ~NullModem() {
        // The byte wakes poll, which has no timeout. The descriptors are closed only after the
        // join, since Pump uses them until it returns.
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
        for (PseudoTerminal& end : m_ends) {
            ::close(end.master);
            ::close(end.slave);
        }
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    const std::string& PathA() const { return m_ends[0].path; }
    const std::string& PathB() const { return m_ends[1].path; }

  private:
    void Pump() {
        std::array<char, 512> chunk{};
        for (;;) {
            std::array<pollfd, 3> fds = {
                {{m_stop[0], POLLIN, 0}, {m_ends[0].master, POLLIN, 0}, {m_ends[1].master, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0)
                return;
            for (int side = 0; side < 2; ++side) {
                // fds[0] is the stop pipe, so side 0 is fds[1] and its bytes go to m_ends[1]; side
                // 1 is fds[2] and feeds m_ends[0].
                if (!(fds[1 + side].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(m_ends[side].master, chunk.data(), chunk.size());
                if (n > 0)
                    (void)!::write(m_ends[1 - side].master, chunk.data(), static_cast<std::size_t>(n));
            }
        }
    }

    std::array<PseudoTerminal, 2> m_ends;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};
