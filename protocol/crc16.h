#pragma once

#include <cstdint>

// CRC-16/MODBUS with its two bytes exchanged: the high byte of the result is the one sent first,
// which puts the CRC's low byte first on the line as Modbus RTU wants.
std::uint16_t CRC16(const std::uint8_t* data, std::uint16_t length);
