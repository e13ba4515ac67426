#pragma once

#include "protocol/modbus_codes.h"
#include "protocol/quantities.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hq5n::protocol {

using RequestFrame = std::array<std::uint8_t, 8>;

// The read-holding-registers requests in kind order, laid out as RTU frames (station, function,
// start and count high byte first, CRC) with station 0 and no CRC yet.
inline constexpr std::array<RequestFrame, QK_COUNT> kRequestCatalogue = [] {
    std::array<RequestFrame, QK_COUNT> catalogue{};
    for (const QuantityFacts& facts : kQuantities)
        catalogue[static_cast<std::size_t>(facts.kind)] = {
            0x00,
            kReadHoldingRegisters,
            static_cast<std::uint8_t>(facts.start >> 8),
            static_cast<std::uint8_t>(facts.start & 0xFF),
            static_cast<std::uint8_t>(facts.registers >> 8),
            static_cast<std::uint8_t>(facts.registers & 0xFF),
            0x00,
            0x00,
        };
    return catalogue;
}();

constexpr int StartAddress(QueryKind kind) { return Facts(kind).start; }
constexpr int RegisterCount(QueryKind kind) { return Facts(kind).registers; }

// The data bytes a reply to `kind` carries: two per register.
constexpr std::size_t DataBytes(QueryKind kind) { return 2 * static_cast<std::size_t>(RegisterCount(kind)); }

constexpr bool AllValuesHoldEveryQuantity() {
    for (const QueryKind kind : kSingleValueKinds)
        if (StartAddress(kind) + DataBytes(kind) > DataBytes(QK_ALL))
            return false;
    return true;
}
static_assert(AllValuesHoldEveryQuantity(), "the all-values request reads every quantity's bytes");

// The catalogue's request of `kind`, addressed to `station` and closed with its CRC.
RequestFrame MakeRequest(QueryKind kind, std::uint8_t station);

} // namespace hq5n::protocol
