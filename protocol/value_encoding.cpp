/*
 * Looks up a quantity's encoding with its kind as the table index.
 */
#include "protocol/value_encoding.h"

#include <array>

namespace hq5n::protocol {

namespace {

// Entries must stay in QueryKind order. QK_ALL is the size and has no entry, so it must not be
// looked up; an entry left out would still compile and shift the rest.
const std::array<Encoding, QK_ALL> kEncodings = {
    Encoding::Real,             // QK_INSTANT_FLOW
    Encoding::Real,             // QK_WORKING_FLOW
    Encoding::CountThousandths, // QK_TOTAL_LOW
    Encoding::Count,            // QK_TOTAL_HIGH
    Encoding::Real,             // QK_TEMPERATURE
    Encoding::Real,             // QK_PRESSURE
    Encoding::Real,             // QK_FREQUENCY
    Encoding::Real,             // QK_CURRENT
    Encoding::UnitCode,         // QK_UNIT
};

} // namespace

Encoding ValueEncoding(QueryKind kind) { return kEncodings[static_cast<std::size_t>(kind)]; }

} // namespace hq5n::protocol
