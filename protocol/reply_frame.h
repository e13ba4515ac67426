#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Function code of an exception reply to read holding registers (0x03 with the error bit set).
inline constexpr std::uint8_t kExceptionFunction = 0x83;

// Station, function code, exception code, CRC.
inline constexpr std::size_t kExceptionFrameLength = 5;

// Length of the frame that begins with `received`, as a reply to a request of `kind`: an exception
// when its function code byte is 0x83, otherwise station, function, byte count, 2 × registers of
// data and the CRC.
std::size_t ReplyFrameLength(int kind, std::span<const std::uint8_t> received);

// True once the bytes so far hold a whole frame, data or exception, so that waiting for more cannot
// change what DecodeReply makes of them.
bool ReplyComplete(int kind, std::span<const std::uint8_t> received);

// True when the two bytes after the first `length` carry their CRC, low byte first.
bool CrcMatches(std::span<const std::uint8_t> frame, std::size_t length);
