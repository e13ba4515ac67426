#pragma once

// A set of transmitter values held fixed in the simulator, whose texts are kKnownTexts.

#include "protocol/query_kind.h"
#include "sim/moving_values.h"
#include "support/known_texts.h"

inline hq5n::sim::FixedValues KnownValues() {
    const double values[hq5n::protocol::QK_ALL] = {12.5, 13.5, 123.456, 42, -10, 101.325, 200, 20, 7};
    hq5n::sim::FixedValues fixed;
    for (std::size_t k = 0; k < fixed.size(); ++k)
        fixed[k] = values[k];
    return fixed;
}
