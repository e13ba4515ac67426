#pragma once

#include "protocol/modbus_codes.h"
#include "protocol/query_kind.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hq5n::protocol {

using RequestFrame = std::array<std::uint8_t, 8>;

// The ten read-holding-registers requests in kind order, with station 0 and no CRC yet.
// clang-format off
inline constexpr std::array<RequestFrame, QK_COUNT> kRequestCatalogue = {{
    // station func  start       count       CRC
    {0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}, // QK_INSTANT_FLOW
    {0x00, 0x03, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00}, // QK_WORKING_FLOW
    {0x00, 0x03, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00}, // QK_TOTAL_LOW
    {0x00, 0x03, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x00}, // QK_TOTAL_HIGH
    {0x00, 0x03, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00}, // QK_TEMPERATURE
    {0x00, 0x03, 0x00, 0x14, 0x00, 0x02, 0x00, 0x00}, // QK_PRESSURE
    {0x00, 0x03, 0x00, 0x18, 0x00, 0x02, 0x00, 0x00}, // QK_FREQUENCY
    {0x00, 0x03, 0x00, 0x1C, 0x00, 0x02, 0x00, 0x00}, // QK_CURRENT
    {0x00, 0x03, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00}, // QK_UNIT
    {0x00, 0x03, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00}, // QK_ALL
}};
// clang-format on

constexpr bool AllReadHoldingRegisters() {
    for (const RequestFrame& frame : kRequestCatalogue)
        if (frame[1] != kReadHoldingRegisters)
            return false;
    return true;
}
static_assert(AllReadHoldingRegisters(), "the transmitter answers function 3 alone");

// The transmitter addresses bytes of its value block, so a kind's start address is also the byte
// offset of its quantity inside the all-values reply.
constexpr int StartAddress(QueryKind kind) {
    const RequestFrame& frame = kRequestCatalogue[static_cast<std::size_t>(kind)];
    return frame[2] << 8 | frame[3];
}

constexpr int RegisterCount(QueryKind kind) {
    const RequestFrame& frame = kRequestCatalogue[static_cast<std::size_t>(kind)];
    return frame[4] << 8 | frame[5];
}

// The data bytes a reply to `kind` carries: two per register.
constexpr std::size_t DataBytes(QueryKind kind) { return 2 * static_cast<std::size_t>(RegisterCount(kind)); }

// The catalogue's request of `kind`, addressed to `station` and closed with its CRC.
RequestFrame MakeRequest(QueryKind kind, std::uint8_t station);

} // namespace hq5n::protocol
