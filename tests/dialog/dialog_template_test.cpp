/*
 * Checks that each edit and combo box in the main dialog's template takes its accessible name from
 * its label, and that no other control has a label. The names are gathered by control identifier
 * and compared as a whole map, so a box that is missing, added or misnamed fails the test.
 */
#include "dialog/control_ids.h"
#include "dialog/dialog_template.h"

#include <gtest/gtest.h>

#include <map>

using namespace hq5n::dialog;

namespace {

// What a screen reader says for each box: the label the operator reads beside it.
TEST(DialogTemplate, EveryBoxIsNamedByItsLabel) {
    // A new edit or combo box in the template needs a row here.
    const std::map<int, std::string> expected = {
        {IDC_PORT, "端口"},
        {IDC_BAUD, "波特率"},
        {IDC_STATION, "工位号"},
        {IDC_INSTANT_FLOW, "瞬时流量"},
        {IDC_WORKING_FLOW, "工况流量"},
        {IDC_TOTAL_LOW, "累计量低位"},
        {IDC_TOTAL_HIGH, "累计量高位"},
        {IDC_TEMPERATURE, "温度(摄氏度)"},
        {IDC_PRESSURE, "压力(kPa)"},
        {IDC_FREQUENCY, "频率(Hz)"},
        {IDC_CURRENT, "电流(mA)"},
        {IDC_UNIT, "单位"},
    };
    std::map<int, std::string> named;
    for (const ControlTemplate& control : g_MainDialog.controls) {
        if (control.kind == ControlKind::EditBox || control.kind == ControlKind::ComboBox)
            named[control.id] = AccessibleName(g_MainDialog, control);
        else
            EXPECT_EQ(LabelOf(g_MainDialog, control), nullptr) << control.text << " names itself";
    }
    EXPECT_EQ(named, expected);
}

} // namespace
