/*
 * Holds the main dialog as constant data and answers questions about it: what a combo box offers,
 * and which text names an input box. Positions and sizes are in dialog units, and the query
 * buttons take their captions from the protocol's quantity table. No field ties a box to its
 * caption; the tie is worked out from where the controls stand, and the accessible name is built
 * from that result. Moving a control in the table can therefore change or lose a box's name, with
 * nothing failing to compile.
 */
#include "dialog/dialog_template.h"

#include "dialog/control_ids.h"
#include "dialog/link_settings.h"
#include "protocol/quantities.h"

#include <cstdlib>
#include <string_view>

namespace hq5n::dialog {

using namespace hq5n::protocol;

namespace {

// Shared by the value boxes and the station box. With kAutoHScroll a text wider than the box
// scrolls sideways instead of stopping at its edge.
constexpr unsigned kEdit = kBorder | kAutoHScroll | kTabStop;

// A query button's text, as the quantity table has it.
constexpr const char* Button(protocol::QueryKind kind) { return protocol::Facts(kind).button.data(); }
// The push buttons add nothing to the tab stop. Static texts and group boxes have style 0, so the
// Tab key passes them by.
constexpr unsigned kButton = kTabStop;

// The main dialog, in creation and tab order.
// clang-format off
constexpr ControlTemplate kControls[] = {
    // id                   name                       kind                      text                       style                                             x    y    cx   cy
    {IDC_PORT,              "IDC_PORT",                ControlKind::ComboBox,    "",                        kDropDown | kSort | kVScroll | kAutoHScroll | kTabStop, 323, 33, 52, 50},
    {IDC_UPDATE_PARAMS,     "IDC_UPDATE_PARAMS",       ControlKind::PushButton,  "更新参数",                kButton,                                          325, 81,  45,  14},
    {IDC_EXIT,              "IDC_EXIT",                ControlKind::PushButton,  "退出系统(&X)",            kButton,                                          321, 172, 57,  20},
    {IDC_STATIC,            nullptr,                   ControlKind::StaticText,  "端口：",                  0,                                                323, 23,  25,  8},
    {IDC_BAUD,              "IDC_BAUD",                ControlKind::ComboBox,    "",                        kDropDownList | kSort | kVScroll | kTabStop, 323, 63, 52, 50},
    {IDC_GROUP_LINK,        "IDC_GROUP_LINK",          ControlKind::GroupBox,    "通讯参数",                0,                                                320, 11,  57,  89},
    {IDC_BAUD_LABEL,        "IDC_BAUD_LABEL",          ControlKind::StaticText,  "波特率：",                0,                                                323, 53,  33,  8},
    {IDC_GROUP_QUERY,       "IDC_GROUP_QUERY",         ControlKind::GroupBox,    "组态",                    0,                                                19,  25,  285, 154},
    {IDC_QUERY_INSTANT_FLOW, "IDC_QUERY_INSTANT_FLOW", ControlKind::PushButton,  Button(QK_INSTANT_FLOW),   kButton,                                          27,  41,  52,  14},
    {IDC_QUERY_WORKING_FLOW, "IDC_QUERY_WORKING_FLOW", ControlKind::PushButton,  Button(QK_WORKING_FLOW),   kButton,                                          27,  68,  52,  14},
    {IDC_QUERY_TOTAL_LOW,   "IDC_QUERY_TOTAL_LOW",     ControlKind::PushButton,  Button(QK_TOTAL_LOW),      kButton,                                          27,  96,  52,  14},
    {IDC_QUERY_TOTAL_HIGH,  "IDC_QUERY_TOTAL_HIGH",    ControlKind::PushButton,  Button(QK_TOTAL_HIGH),     kButton,                                          27,  124, 52,  14},
    {IDC_QUERY_PRESSURE,    "IDC_QUERY_PRESSURE",      ControlKind::PushButton,  Button(QK_PRESSURE),       kButton,                                          164, 42,  52,  14},
    {IDC_QUERY_FREQUENCY,   "IDC_QUERY_FREQUENCY",     ControlKind::PushButton,  Button(QK_FREQUENCY),      kButton,                                          164, 69,  52,  14},
    {IDC_QUERY_CURRENT,     "IDC_QUERY_CURRENT",       ControlKind::PushButton,  Button(QK_CURRENT),        kButton,                                          164, 97,  52,  14},
    {IDC_QUERY_UNIT,        "IDC_QUERY_UNIT",          ControlKind::PushButton,  Button(QK_UNIT),           kButton,                                          164, 125, 52,  14},
    {IDC_INSTANT_FLOW,      "IDC_INSTANT_FLOW",        ControlKind::EditBox,     "",                        kEdit,                                            85,  41,  72,  14},
    {IDC_TOTAL_LOW,         "IDC_TOTAL_LOW",           ControlKind::EditBox,     "",                        kEdit,                                            85,  96,  72,  14},
    {IDC_WORKING_FLOW,      "IDC_WORKING_FLOW",        ControlKind::EditBox,     "",                        kEdit,                                            85,  68,  72,  14},
    {IDC_TOTAL_HIGH,        "IDC_TOTAL_HIGH",          ControlKind::EditBox,     "",                        kEdit,                                            85,  124, 72,  14},
    {IDC_PRESSURE,          "IDC_PRESSURE",            ControlKind::EditBox,     "",                        kEdit,                                            221, 42,  72,  14},
    {IDC_CURRENT,           "IDC_CURRENT",             ControlKind::EditBox,     "",                        kEdit,                                            221, 97,  72,  14},
    {IDC_FREQUENCY,         "IDC_FREQUENCY",           ControlKind::EditBox,     "",                        kEdit,                                            221, 69,  72,  14},
    {IDC_UNIT,              "IDC_UNIT",                ControlKind::EditBox,     "",                        kEdit,                                            221, 125, 72,  14},
    {IDC_QUERY_TEMPERATURE, "IDC_QUERY_TEMPERATURE",   ControlKind::PushButton,  Button(QK_TEMPERATURE),    kButton,                                          27,  152, 52,  14},
    {IDC_TEMPERATURE,       "IDC_TEMPERATURE",         ControlKind::EditBox,     "",                        kEdit,                                            85,  152, 72,  14},
    {IDC_QUERY_ALL,         "IDC_QUERY_ALL",           ControlKind::PushButton,  Button(QK_ALL),            kButton,                                          164, 151, 52,  14},
    {IDC_STATIC,            nullptr,                   ControlKind::StaticText,  "工位号：",                0,                                                327, 118, 33,  8},
    {IDC_GROUP_TRANSMITTER, "IDC_GROUP_TRANSMITTER",   ControlKind::GroupBox,    "变送器",                  0,                                                321, 106, 57,  61},
    {IDC_CONFIRM_ADDRESS,   "IDC_CONFIRM_ADDRESS",     ControlKind::PushButton,  "确认地址",                kButton,                                          327, 148, 45,  14},
    {IDC_STATION,           "IDC_STATION",             ControlKind::EditBox,     "",                        kEdit,                                            327, 129, 45,  14},
};
// clang-format on

} // namespace

// The size has to enclose every control: the exit button reaches furthest both ways, to 321 + 57 =
// 378 of 396 across and 172 + 20 = 192 of 205 down.
const DialogTemplate g_MainDialog = {"HQ5N变送器modbus组态器", 396, 205, "宋体", 9, kControls};

// The result is a view of the settings' own arrays, not a copy, and is empty for any id without a
// list. Both combo boxes are created with kSort, so a row's position in the box need not be its
// index here.
std::span<const char* const> ComboItems(int id) {
    switch (id) {
    case IDC_PORT:
        return kPortItems;
    case IDC_BAUD:
        return kSpeedNames;
    default:
        return {};
    }
}

// Goes by position and kind, never by id: two of the labels share IDC_STATIC, so an id could not
// tell them apart. Null means that the control is not an input box or that nothing stands near
// enough.
const ControlTemplate* LabelOf(const DialogTemplate& dialog, const ControlTemplate& control) {
    // Buttons, labels and group boxes carry their own text. Past this check the control can never
    // match itself below, where only static texts and push buttons count.
    if (control.kind != ControlKind::EditBox && control.kind != ControlKind::ComboBox)
        return nullptr;
    // Dialog units: a label sits a few units above its box, a button a few units left of it.
    constexpr int kNear = 6;
    // A button is only remembered, since a static text later in the table still takes precedence
    // over it. Should several buttons fit, the last one stays.
    const ControlTemplate* button = nullptr;
    for (const ControlTemplate& other : dialog.controls) {
        // Negative when the other control ends below this one's top. For the port box, 33 - (23 +
        // 8) = 2, which fits; the baud rate label gives 33 - (53 + 8) = -28 and is passed over.
        const int gapAbove = control.y - (other.y + other.cy);
        if (other.kind == ControlKind::StaticText && std::abs(other.x - control.x) <= kNear &&
            gapAbove >= 0 && gapAbove <= kNear)
            return &other;
        // The left column's boxes use up the whole allowance: 85 - (27 + 52) = 6, exactly kNear,
        // so a smaller limit would leave them unnamed. The right column has 221 - (164 + 52) = 5.
        const int gapLeft = control.x - (other.x + other.cx);
        if (other.kind == ControlKind::PushButton && std::abs(other.y - control.y) <= 2 && gapLeft >= 0 &&
            gapLeft <= kNear)
            button = &other;
    }
    // Reached when no static text fitted, as for the value boxes, which are named by their query
    // buttons. Still null if no button fitted either.
    return button;
}

// Takes the caption LabelOf finds, without its closing colon: "端口：" gives "端口". An empty string
// means that there is no caption to use.
std::string AccessibleName(const DialogTemplate& dialog, const ControlTemplate& control) {
    const ControlTemplate* label = LabelOf(dialog, control);
    if (!label)
        return {};
    // A copy, so that the trimming leaves the template's text as it is.
    std::string name = label->text;
    // Each colon is tried once, the full-width one first. Its size is counted in bytes, so a colon
    // of several bytes goes whole and no broken character is left at the end.
    for (const std::string_view colon : {"：", ":"})
        if (name.ends_with(colon))
            name.resize(name.size() - colon.size());
    return name;
}

} // namespace hq5n::dialog
