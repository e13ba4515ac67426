#pragma once

// Two pseudo-terminals whose master sides a thread joins, like two serial ports wired together:
// what one slave writes, the other reads. For peers that must open a device path of their own.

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
        for (End& end : m_ends) {
            end.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            std::array<char, 128> name{};
            if (end.master < 0 || grantpt(end.master) != 0 || unlockpt(end.master) != 0 ||
                ptsname_r(end.master, name.data(), name.size()) != 0)
                throw std::runtime_error("cannot create a pseudo-terminal");
            end.path = name.data();
            // Keep a slave open so that the master never reads a hang-up between two clients.
            end.slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios line{};
            tcgetattr(end.slave, &line);
            cfmakeraw(&line);
            tcsetattr(end.slave, TCSANOW, &line);
        }
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot create a pipe");
        m_thread = std::thread([this] { Pump(); });
    }

    ~NullModem() {
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
        for (End& end : m_ends) {
            ::close(end.master);
            ::close(end.slave);
        }
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    const std::string& PathA() const { return m_ends[0].path; }
    const std::string& PathB() const { return m_ends[1].path; }

  private:
    struct End {
        int master = -1;
        int slave = -1;
        std::string path;
    };

    void Pump() {
        std::array<char, 512> chunk{};
        for (;;) {
            std::array<pollfd, 3> fds = {
                {{m_stop[0], POLLIN, 0}, {m_ends[0].master, POLLIN, 0}, {m_ends[1].master, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0)
                return;
            for (int side = 0; side < 2; ++side) {
                if (!(fds[1 + side].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(m_ends[side].master, chunk.data(), chunk.size());
                if (n > 0)
                    (void)!::write(m_ends[1 - side].master, chunk.data(), static_cast<std::size_t>(n));
            }
        }
    }

    std::array<End, 2> m_ends;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};
