#pragma once

#include "protocol/query_kind.h"
#include "protocol/request_table.h"

#include <array>
#include <cstdint>

namespace hq5n::sim {

// The quantities as the operator reads them, indexed by single-value kind: flows, temperature,
// pressure, frequency and current in their units, the totalizer low part as shown (count / 1000),
// the high part as a count, the unit as its code.
using TransmitterValues = std::array<double, protocol::QK_ALL>;

// What the all-values request reads.
inline constexpr std::size_t kValueBlockSize = protocol::DataBytes(protocol::QK_ALL);
using ValueBlock = std::array<std::uint8_t, kValueBlockSize>;

// The transmitter's value block: each quantity at the byte offset of its own start address.
ValueBlock EncodeValueBlock(const TransmitterValues& values);

} // namespace hq5n::sim
