#pragma once

#include "protocol/query_kind.h"

#include <array>
#include <optional>
#include <string_view>

// Names of the kinds for command lines and machine-readable output, in kind order.
inline constexpr std::array<std::string_view, QK_COUNT> kQueryNames = {
    "instant-flow", "working-flow", "total-low", "total-high", "temperature",
    "pressure",     "frequency",    "current",   "unit",       "all",
};

inline std::optional<int> QueryKindNamed(std::string_view name) {
    for (int kind = 0; kind < QK_COUNT; ++kind)
        if (kQueryNames[static_cast<std::size_t>(kind)] == name)
            return kind;
    return std::nullopt;
}
