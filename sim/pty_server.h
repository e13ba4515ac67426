#pragma once

#include "protocol/result.h"
#include "sim/moving_values.h"
#include "sim/slave_reply.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace hq5n::sim {

struct SimulatorSettings {
    SlaveSettings slave;
    int baud = 9600;      // the speed the transmitter listens at; requests sent at another are noise to it
    int replyDelayMs = 0; // time between the end of a request and the start of its reply
    // What becomes of requests that arrive while a reply is being delayed or sent: answered in
    // turn afterwards, each after its own delay, or never heard, as by a transmitter that listens
    // only when it has nothing to say.
    bool dropWhileBusy = false;
    bool frozen = false; // values stay as they are at start instead of moving with time
    bool paced = false;  // replies go out at the line's character rate, not all at once
    bool echo = false;   // every request comes back first, as from a half-duplex adapter that hears itself
    // A request that begins less than 3.5 characters after the end of a reply is, to a device that
    // times its frames, the tail of that reply: never heard.
    bool strictGap = false;
    FixedValues fixed;
    // Stations of the bus that listen at another speed than `baud`, or take longer than
    // `replyDelayMs` to answer.
    std::map<std::uint8_t, int> baudOf;
    std::map<std::uint8_t, int> replyDelayOf;
};

// Sees every frame the server takes off the line (received) and puts on it (sent).
using FrameTrace = std::function<void(bool sent, const std::vector<std::uint8_t>& frame)>;

// A simulated HQ5N transmitter on the master side of a pseudo-terminal. The configurator opens the
// slave side, DevicePath(), as it would a serial port.
class PtyServer {
  public:
    explicit PtyServer(SimulatorSettings settings = {}, FrameTrace trace = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal and starts serving on a thread of its own, or says why not.
    protocol::Status Start();
    // Stops serving and closes the pseudo-terminal, which to the other side is an unplugged device.
    void Stop();

    const std::string& DevicePath() const { return m_devicePath; }
    void Configure(const SimulatorSettings& settings);
    // Request frames taken off the line so far, answered or not.
    int RequestsReceived() const { return m_requests.load(); }
    // Of those, the ones whose reply has been written or that were left unanswered.
    int RequestsHandled() const { return m_handled.load(); }
    // Of those, the ones that began too soon after a reply and went unheard (with strictGap).
    int RequestsMerged() const { return m_merged.load(); }

  private:
    void Serve();
    // `arrived`: when the request's first byte came.
    void Answer(const std::vector<std::uint8_t>& request, std::chrono::steady_clock::time_point arrived);
    void DropWaitingInput();
    bool LineSpeedIs(int baud) const;
    bool WaitForStop(std::chrono::milliseconds timeout) const;
    // Until a client opens the device, or a while at most; true on a stop request.
    bool WaitForClient() const;
    bool WaitForStopUntil(std::chrono::steady_clock::time_point deadline) const;
    void Write(const std::vector<std::uint8_t>& reply, const SimulatorSettings& settings);

    std::mutex m_mutex;
    SimulatorSettings m_settings;
    FrameTrace m_trace;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::string m_devicePath;
    int m_master = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_opened = -1;                                // an inotify watch for clients opening the device
    std::chrono::steady_clock::time_point m_replyEnd; // when the last byte of the latest reply went out
    std::atomic<int> m_requests{0};
    std::atomic<int> m_merged{0};
    std::atomic<int> m_handled{0};
    std::thread m_thread;
};

} // namespace hq5n::sim
