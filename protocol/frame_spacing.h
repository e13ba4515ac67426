#pragma once

#include "protocol/line_settings.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace hq5n::protocol {

// How long the line must stay silent after a byte before the frame it belongs to is over, to a
// reader: the 3.5 characters of the rule, plus what a USB adapter's driver holds bytes back before
// it hands them on (FTDI's latency timer is 16 ms), which a frame's bytes arrive in chunks across.
inline constexpr std::chrono::milliseconds kDriverLatency{20};

constexpr std::chrono::nanoseconds FrameSilence(LineSpeed speed) {
    return CharacterTime(speed) * 7 / 2 + kDriverLatency;
}

// Modbus RTU tells frames apart by silence alone: a frame begins only after 3.5 character times
// without a byte on the line (3.65 ms at 9600 bit/s, 7.29 ms at 4800). A request sent sooner
// after a reply, or after our own previous frame, runs into it, and a device that times its frames
// hears neither. Every line keeps this rule for what it sends; time comes in from the line.
class FrameSpacing {
  public:
    using Clock = std::chrono::steady_clock;

    explicit FrameSpacing(LineSpeed speed = LineSpeed::Bps9600) { SetSpeed(speed); }

    void SetSpeed(LineSpeed speed) { m_character = CharacterTime(speed); }

    // Bytes were taken off the line at `time`: the last of them came no later. True where the line
    // had been silent for 3.5 characters before them, so that a frame begins with them: what came
    // before is a frame of its own, noise perhaps, and is never glued to them.
    bool Received(Clock::time_point time) {
        const bool afterSilence = time - m_lastReceived >= m_character * 7 / 2;
        m_lastReceived = time;
        m_busyUntil = std::max(m_busyUntil, time);
        return afterSilence;
    }

    // A frame of `bytes` was handed to the driver at `time`. A write returns long before the bytes
    // are on the wire, so the line stays busy with them for their character times from then, or
    // from the end of what went before.
    void Sent(std::size_t bytes, Clock::time_point time) {
        m_busyUntil = std::max(m_busyUntil, time) + static_cast<long long>(bytes) * m_character;
    }

    // The earliest the next frame may go out.
    Clock::time_point ClearAt() const { return m_busyUntil + m_character * 7 / 2; }

  private:
    std::chrono::nanoseconds m_character{};
    Clock::time_point m_busyUntil{};
    Clock::time_point m_lastReceived{};
};

} // namespace hq5n::protocol
