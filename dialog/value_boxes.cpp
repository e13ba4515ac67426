/*
 * Ties each single-value query kind to its box and its text in one table. ValueText uses the
 * kind's number directly as the row index, so the order of rows matters and is checked at compile
 * time.
 */
#include "dialog/value_boxes.h"

#include "dialog/control_ids.h"
#include "dialog/window_state.h"

namespace hq5n::dialog {

using namespace hq5n::protocol;

constexpr std::array<ValueBox, kSingleValueKinds.size()> kValueBoxes = {{
    {QK_INSTANT_FLOW, IDC_INSTANT_FLOW, g_strInstantFlow},
    {QK_WORKING_FLOW, IDC_WORKING_FLOW, g_strWorkingFlow},
    {QK_TOTAL_LOW, IDC_TOTAL_LOW, g_strTotalLow},
    {QK_TOTAL_HIGH, IDC_TOTAL_HIGH, g_strTotalHigh},
    {QK_TEMPERATURE, IDC_TEMPERATURE, g_strTemperature},
    {QK_PRESSURE, IDC_PRESSURE, g_strPressure},
    {QK_FREQUENCY, IDC_FREQUENCY, g_strFrequency},
    {QK_CURRENT, IDC_CURRENT, g_strCurrent},
    {QK_UNIT, IDC_UNIT, g_strUnit},
}};

constexpr bool InKindOrder() {
    for (std::size_t kind = 0; kind < kValueBoxes.size(); ++kind)
        if (kValueBoxes[kind].kind != kSingleValueKinds[kind])
            return false;
    return true;
}
static_assert(InKindOrder(), "kValueBoxes is indexed by kind");

// The index is not range-checked, and QK_ALL has no row here, so callers handle that kind
// separately.
std::string& ValueText(QueryKind kind) { return kValueBoxes[static_cast<std::size_t>(kind)].text; }

} // namespace hq5n::dialog
