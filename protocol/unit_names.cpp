/*
 * Maps a unit code to its name by table position; codes outside 0 to 7 give kUnknownUnit.
 */
#include "protocol/unit_names.h"

namespace hq5n::protocol {

const std::array<std::string_view, 8> g_UnitNames = {
    "m3/h", "m3/m", "l/h", "l/m", "t/h", "t/m", "kg/h", "kg/m",
};

std::string_view UnitName(int code) {
    return code >= 0 && code < static_cast<int>(g_UnitNames.size())
               ? g_UnitNames[static_cast<std::size_t>(code)]
               : kUnknownUnit;
}

} // namespace hq5n::protocol
