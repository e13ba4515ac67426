#pragma once

#include <chrono>
#include <cstddef>

namespace hq5n::protocol {

// How every program here uses a serial line to the transmitter: 8 data bits, no parity, one stop
// bit, no flow control, at one of the two speeds the transmitter speaks.
enum class LineSpeed { Bps4800, Bps9600 };

constexpr int BitsPerSecond(LineSpeed speed) { return speed == LineSpeed::Bps4800 ? 4800 : 9600; }

// A start bit, eight data bits and a stop bit.
constexpr std::chrono::nanoseconds CharacterTime(LineSpeed speed) {
    return std::chrono::nanoseconds(10'000'000'000LL / BitsPerSecond(speed));
}

// The most input kept at once; what comes beyond it waits in the driver's queue, which is bounded
// too, so a device that babbles cannot grow a program.
inline constexpr std::size_t kInputLimit = 512;

// A frame of 8 bytes takes 17 ms at 4800 bit/s; a write still pending after a second is stuck
// (flow control, a wedged adapter) and must not freeze the program.
inline constexpr std::chrono::milliseconds kWriteTimeout{1000};

} // namespace hq5n::protocol
