#pragma once

// The far end of a pseudo-terminal for a test's own responder: the master side, a thread that
// serves it, and the means to stop that thread; the slave's path is the port the program under
// test opens.

#include "support/pseudo_terminal.h"

#include <array>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

class PtyResponder {
  public:
    PtyResponder(const PtyResponder&) = delete;
    PtyResponder& operator=(const PtyResponder&) = delete;

    const std::string& Path() const { return m_path; }

  protected:
    PtyResponder() {
        const PseudoTerminal pty = OpenPseudoTerminal();
        m_master = pty.master;
        m_path = pty.path;
        // Held open here, the device would be in use by another program to the one under test.
        ::close(pty.slave);
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot create a pipe");
    }
    ~PtyResponder() {
        Stop();
        for (int fd : {m_master, m_stop[0], m_stop[1]})
            ::close(fd);
    }

    void Start(std::function<void()> serve) { m_thread = std::thread(std::move(serve)); }
    // Ends the serving thread: the responder's destructor calls it before its own members go.
    void Stop() {
        if (!m_thread.joinable())
            return;
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
    }

    // Waits up to `timeoutMs` (-1: for ever) for the request to stop (false) or for the line.
    bool WaitForLine(int timeoutMs, bool& readable) const {
        std::array<pollfd, 2> fds = {{{m_stop[0], POLLIN, 0}, {m_master, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 || fds[0].revents != 0)
            return false;
        readable = (fds[1].revents & POLLIN) != 0;
        return true;
    }
    // Whether the stop request comes within `timeoutMs`.
    bool StoppedWithin(int timeoutMs) const {
        pollfd stop = {m_stop[0], POLLIN, 0};
        return ::poll(&stop, 1, timeoutMs) > 0;
    }
    // What the program under test sent, or nothing: <= 0 while nobody has the device open (the
    // master reads a hang-up until one does), after a short wait for the stop request.
    ssize_t Read(std::array<std::uint8_t, 256>& chunk, bool& stopped) const {
        const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
        stopped = n <= 0 && StoppedWithin(10);
        return n;
    }
    void Write(const std::uint8_t* bytes, std::size_t size) const { (void)!::write(m_master, bytes, size); }

  private:
    int m_master = -1;
    int m_stop[2] = {-1, -1};
    std::string m_path;
    std::thread m_thread;
};
