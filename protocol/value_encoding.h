#pragma once

#include "protocol/query_kind.h"

namespace hq5n::protocol {

// How each quantity is laid out in the transmitter's value block.
enum class Encoding {
    Real,             // IEEE-754 single precision, most significant byte first
    CountThousandths, // unsigned 32-bit count, most significant byte first, shown divided by 1000
    Count,            // unsigned 32-bit count, most significant byte first
    UnitCode,         // high byte of the unit register
};

// The encoding of a single-value kind's quantity (every kind but QK_ALL).
Encoding ValueEncoding(QueryKind kind);

} // namespace hq5n::protocol
