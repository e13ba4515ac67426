#pragma once

#include "protocol/query_kind.h"

#include <array>
#include <optional>
#include <string_view>

namespace hq5n::protocol {

// Names of the kinds for command lines and machine-readable output, in kind order.
inline constexpr std::array<std::string_view, QK_COUNT> kQueryNames = {
    "instant-flow", "working-flow", "total-low", "total-high", "temperature",
    "pressure",     "frequency",    "current",   "unit",       "all",
};

inline std::string_view QueryName(QueryKind kind) { return kQueryNames[static_cast<std::size_t>(kind)]; }

inline std::optional<QueryKind> QueryKindNamed(std::string_view name) {
    for (std::size_t kind = 0; kind < kQueryNames.size(); ++kind)
        if (kQueryNames[kind] == name)
            return static_cast<QueryKind>(kind);
    return std::nullopt;
}

} // namespace hq5n::protocol
