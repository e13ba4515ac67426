#pragma once

#include <cstdint>
#include <span>

namespace hq5n::protocol {

// CRC-16/MODBUS with its two bytes exchanged: the high byte of the result is the one sent first,
// which puts the CRC's low byte first on the line as Modbus RTU wants.
std::uint16_t CRC16(const std::uint8_t* data, std::uint16_t length);

// Closes a frame: its last two bytes become the CRC of the bytes before them, in line order.
void PlaceCrc(std::span<std::uint8_t> frame);

// True when the two bytes after the first `length` carry their CRC, in line order.
bool CrcMatches(std::span<const std::uint8_t> frame, std::size_t length);

} // namespace hq5n::protocol
