#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Station, function code with the error bit set, exception code, CRC.
inline constexpr std::size_t kExceptionFrameLength = 5;

// The length of a data reply to a request of `kind`: station, function, byte count, data, CRC.
std::size_t ReplyLength(int kind);

// True when the two bytes after the first `length` carry their CRC, low byte first.
bool CrcMatches(std::span<const std::uint8_t> frame, std::size_t length);
