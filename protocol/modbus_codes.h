#pragma once

#include <cstdint>

namespace hq5n::protocol {

// The Modbus function every request here uses, and the bit a slave sets in it to answer with an
// exception instead.
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kExceptionBit = 0x80;

constexpr bool IsException(std::uint8_t function) { return (function & kExceptionBit) != 0; }

} // namespace hq5n::protocol
