#pragma once

// A bus on a pseudo-terminal where several devices hear every request, as on a commissioning bench
// where transmitters fresh from the factory all answer address 1: each device that a request
// addresses answers it after its own delay, counted from the end of the answer before it, while
// the next requests are heard meanwhile. A device may stand for the line's noise instead.

#include "sim/slave_reply.h"
#include "sim/value_block.h"
#include "support/frames.h"
#include "support/pseudo_terminal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class SharedAddressBus {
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
        const PseudoTerminal pty = OpenPseudoTerminal();
        m_master = pty.master;
        m_path = pty.path;
        ::close(pty.slave); // held here, the device would be in use to the program under test
        if (pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot create a pipe");
        m_thread = std::thread([this] { Serve(); });
    }

    ~SharedAddressBus() {
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
        for (int fd : {m_master, m_stop[0], m_stop[1]})
            ::close(fd);
    }

    const std::string& Path() const { return m_path; }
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
            std::array<pollfd, 2> fds = {{{m_stop[0], POLLIN, 0}, {m_master, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), wait) < 0 || fds[0].revents != 0)
                return;
            while (!m_pending.empty() && m_pending.begin()->first <= Clock::now()) {
                const Bytes& reply = m_pending.begin()->second;
                (void)!::write(m_master, reply.data(), reply.size());
                m_pending.erase(m_pending.begin());
            }
            if ((fds[1].revents & POLLIN) == 0)
                continue;
            const ssize_t n = ::read(m_master, chunk.data(), chunk.size());
            if (n <= 0) {
                pollfd stop = {m_stop[0], POLLIN, 0};
                if (::poll(&stop, 1, 10) > 0)
                    return;
                continue;
            }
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
    int m_master = -1;
    int m_stop[2] = {-1, -1};
    std::string m_path;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};
