#pragma once

// A set of transmitter values held fixed in the simulator, with the texts the configurator shows
// for them.

#include "protocol/query_kind.h"
#include "sim/moving_values.h"

#include <array>
#include <string>

inline FixedValues KnownValues() {
    const double values[QK_ALL] = {12.5, 13.5, 123.456, 42, -10, 101.325, 200, 20, 7};
    FixedValues fixed;
    for (std::size_t k = 0; k < fixed.size(); ++k)
        fixed[k] = values[k];
    return fixed;
}

inline const std::array<std::string, QK_ALL> kKnownTexts = {
    "12.500000",  "13.500000",  "123.456000", "42.000000", "-10.000000",
    "101.324997", "200.000000", "20.000000",  "kg/m",
};
