#pragma once

#include <array>
#include <string_view>

namespace hq5n::protocol {

// Flow unit names by the transmitter's unit code.
extern const std::array<std::string_view, 8> g_UnitNames;

inline constexpr std::string_view kUnknownUnit = "未知单位";

std::string_view UnitName(int code);

} // namespace hq5n::protocol
