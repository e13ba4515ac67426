#include "protocol/reply_frame.h"

#include "protocol/crc16.h"
#include "protocol/request_table.h"

std::size_t ReplyLength(int kind) { return 5 + 2 * static_cast<std::size_t>(RegisterCount(kind)); }

bool CrcMatches(std::span<const std::uint8_t> frame, std::size_t length) {
    if (frame.size() < length + 2)
        return false;
    const std::uint16_t crc = CRC16(frame.data(), static_cast<std::uint16_t>(length));
    return frame[length] == (crc >> 8) && frame[length + 1] == (crc & 0xFF);
}
