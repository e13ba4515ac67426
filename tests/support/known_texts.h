#pragma once

// What the configurator shows for the transmitter values of KnownValues(), in kind order.

#include "protocol/query_kind.h"

#include <array>
#include <string>

inline const std::array<std::string, hq5n::protocol::QK_ALL> kKnownTexts = {
    "12.500000",  "13.500000",  "123.456000", "42.000000", "-10.000000",
    "101.324997", "200.000000", "20.000000",  "kg/m",
};
