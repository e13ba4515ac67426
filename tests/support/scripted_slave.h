#pragma once

// A raw slave on a pseudo-terminal that answers each 8-byte request with the next bytes of its
// script, exactly as written, and can put bytes on the line at any time: for replies no honest
// transmitter would send.

#include "support/frames.h"
#include "support/pty_responder.h"

#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

class ScriptedSlave : public PtyResponder {
  public:
    struct Answer {
        Bytes bytes; // nothing: stay silent
        std::chrono::milliseconds delay{0};
    };

    ScriptedSlave() {
        Start([this] { Serve(); });
    }
    ~ScriptedSlave() { Stop(); }

    void Script(std::deque<Answer> answers) {
        const std::lock_guard lock(m_mutex);
        m_answers = std::move(answers);
    }

    // Bytes on the line now, unasked.
    void Send(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }

    int Requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

  private:
    void Serve() {
        Bytes request;
        std::array<std::uint8_t, 256> chunk{};
        for (bool readable = false, stopped = false; WaitForLine(-1, readable);) {
            const ssize_t n = Read(chunk, stopped);
            if (stopped)
                return;
            if (n <= 0)
                continue;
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
                if (answer.delay.count() > 0 && StoppedWithin(static_cast<int>(answer.delay.count())))
                    return;
                Send(answer.bytes);
            }
        }
    }

    std::mutex m_mutex;
    std::deque<Answer> m_answers;
    int m_requests = 0;
};
