#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Function code of an exception reply to read holding registers (0x03 with the error bit set).
inline constexpr std::uint8_t kExceptionFunction = 0x83;

// Station, function code, exception code, CRC.
inline constexpr std::size_t kExceptionFrameLength = 5;

// Length of the frame that begins with `received`, read from the frame itself: 5 bytes when its
// function code has the exception bit set (whichever function it names), station, function 3, byte
// count, that many bytes and the CRC for a data reply. Until the bytes that tell have arrived, and
// for a function the transmitter never sends, the length a reply to `kind` has.
std::size_t ReplyFrameLength(int kind, std::span<const std::uint8_t> received);

// True once the bytes so far hold a whole frame, data or exception, so that waiting for more cannot
// change what the decoder makes of them.
bool ReplyComplete(int kind, std::span<const std::uint8_t> received);

// True when the two bytes after the first `length` carry their CRC, low byte first.
bool CrcMatches(std::span<const std::uint8_t> frame, std::size_t length);
