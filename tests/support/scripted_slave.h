#pragma once

// A raw slave on a pseudo-terminal that answers each 8-byte request with the next bytes of its
// script, exactly as written, and can put bytes on the line at any time: for replies no honest
// transmitter would send.

#include "support/frames.h"
#include "support/pseudo_terminal.h"

#include <array>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

class ScriptedSlave {
  public:
    struct Answer {
        Bytes bytes; // nothing: stay silent
        std::chrono::milliseconds delay{0};
    };

    ScriptedSlave() {
        const PseudoTerminal pty = OpenPseudoTerminal();
        m_master = pty.master;
        m_path = pty.path;
        // Held open here, the device would be in use by another program to the one under test.
        ::close(pty.slave);
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot create a pipe");
        m_thread = std::thread([this] { Serve(); });
    }

    ~ScriptedSlave() {
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
        for (int fd : {m_master, m_stop[0], m_stop[1]})
            ::close(fd);
    }

    const std::string& Path() const { return m_path; }

    void Script(std::deque<Answer> answers) {
        const std::lock_guard lock(m_mutex);
        m_answers = std::move(answers);
    }

    // Bytes on the line now, unasked.
    void Send(const Bytes& bytes) { (void)!::write(m_master, bytes.data(), bytes.size()); }

    int Requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

  private:
    void Serve() {
        Bytes request;
        std::array<std::uint8_t, 256> chunk{};
        for (;;) {
            std::array<pollfd, 2> fds = {{{m_stop[0], POLLIN, 0}, {m_master, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0)
                return;
            const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
            if (n <= 0) { // nobody has the device open: the master reads a hang-up until one does
                pollfd stop = {m_stop[0], POLLIN, 0};
                if (::poll(&stop, 1, 10) > 0)
                    return;
                continue;
            }
            request.insert(request.end(), chunk.begin(), chunk.begin() + n);
            while (request.size() >= 8) {
                request.erase(request.begin(), request.begin() + 8);
                Answer answer;
                {
                    const std::lock_guard lock(m_mutex);
                    ++m_requests;
                    if (!m_answers.empty()) {
                        answer = m_answers.front();
                        m_answers.pop_front();
                    }
                }
                pollfd stop = {m_stop[0], POLLIN, 0};
                if (answer.delay.count() > 0 && ::poll(&stop, 1, static_cast<int>(answer.delay.count())) > 0)
                    return;
                Send(answer.bytes);
            }
        }
    }

    int m_master = -1;
    int m_stop[2] = {-1, -1};
    std::string m_path;
    std::mutex m_mutex;
    std::deque<Answer> m_answers;
    int m_requests = 0;
    std::thread m_thread;
};
