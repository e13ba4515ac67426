#pragma once

// A bus on a pseudo-terminal where several devices hear every request, as on a commissioning bench
// where transmitters fresh from the factory all answer address 1: each device that a request
// addresses answers it after its own delay, counted from the end of the answer before it, while
// the next requests are heard meanwhile. A device may stand for the line's noise instead.

#include "sim/slave_reply.h"
#include "sim/value_block.h"
#include "support/frames.h"
#include "support/pty_responder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <vector>

class SharedAddressBus : public PtyResponder {
  public:
    struct Device {
        std::uint8_t station;
        std::chrono::milliseconds after; // after the previous device's answer to the same request
        hq5n::sim::FixedValues values;
        Bytes noise = {}; // given, what it sends on every request instead: a cheap adapter's stray bytes
        bool everyAddress = false; // answers whatever address is asked, as its own station
    };

    explicit SharedAddressBus(std::vector<Device> devices)
        : m_devices(std::move(devices)) {
        Start([this] { Serve(); });
    }
    ~SharedAddressBus() { Stop(); }

    int Requests() const { return m_requests.load(); }

  private:
    using Clock = std::chrono::steady_clock;

    void Answer(const Bytes& request) {
        auto due = Clock::now();
        for (const Device& device : m_devices) {
            hq5n::sim::SlaveSettings settings;
            settings.stations = {device.station};
            const auto block =
                hq5n::sim::EncodeValueBlock(hq5n::sim::ValuesAt(0, device.values, device.station));
            Bytes asked = request;
            if (device.everyAddress) {
                asked.resize(6);
                asked[0] = device.station;
                asked = WithCrc(asked);
            }
            const Bytes reply =
                device.noise.empty() ? hq5n::sim::SlaveReply(asked, block, settings) : device.noise;
            if (reply.empty())
                continue;
            due += device.after;
            m_pending.emplace(due, reply);
        }
    }

    void Serve() {
        Bytes request;
        std::array<std::uint8_t, 256> chunk{};
        for (;;) {
            int wait = -1;
            if (!m_pending.empty())
                wait = static_cast<int>(std::max<long long>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(m_pending.begin()->first - Clock::now())
                           .count()));
            bool readable = false;
            if (!WaitForLine(wait, readable))
                return;
            while (!m_pending.empty() && m_pending.begin()->first <= Clock::now()) {
                const Bytes& reply = m_pending.begin()->second;
                Write(reply.data(), reply.size());
                m_pending.erase(m_pending.begin());
            }
            if (!readable)
                continue;
            bool stopped = false;
            const ssize_t n = Read(chunk, stopped);
            if (stopped)
                return;
            if (n <= 0)
                continue;
            request.insert(request.end(), chunk.begin(), chunk.begin() + n);
            while (request.size() >= 8) {
                ++m_requests;
                Answer(Bytes(request.begin(), request.begin() + 8));
                request.erase(request.begin(), request.begin() + 8);
            }
        }
    }

    std::vector<Device> m_devices;
    std::multimap<Clock::time_point, Bytes> m_pending;
    std::atomic<int> m_requests{0};
};
