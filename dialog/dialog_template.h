#pragma once

#include <array>
#include <span>
#include <string>

namespace hq5n::dialog {

enum class ControlKind { ComboBox, PushButton, StaticText, GroupBox, EditBox };

// Window styles of the controls, as bits of our own: on Windows they are WS_TABSTOP, WS_VSCROLL,
// WS_BORDER, CBS_DROPDOWN, CBS_DROPDOWNLIST, CBS_SORT and ES_AUTOHSCROLL, whose macros would clash.
enum ControlStyle : unsigned {
    kTabStop = 1u << 0,
    kVScroll = 1u << 1,
    kBorder = 1u << 2,
    kDropDown = 1u << 3,     // list with an edit field
    kDropDownList = 1u << 4, // list only
    kSort = 1u << 5,
    kAutoHScroll = 1u << 6,
};

struct ControlTemplate {
    int id;
    const char* name; // the IDC_ name, nullptr for the unnamed labels
    ControlKind kind;
    const char* text; // UTF-8
    unsigned style;
    int x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    const char* caption;
    int cx, cy; // dialog units
    const char* fontFace;
    int fontPoints;
    std::span<const ControlTemplate> controls; // in creation and tab order
};

extern const DialogTemplate g_MainDialog;

// The items a combo box starts with.
std::span<const char* const> ComboItems(int id);

// The control whose text names an edit or combo box for a screen reader, as a sighted operator
// reads the window: the label right above it (端口：), or else the button just left of it on its row
// (瞬时流量); nullptr for a control that names itself or has neither.
const ControlTemplate* LabelOf(const DialogTemplate& dialog, const ControlTemplate& control);

// That label's text without its colon: "端口", "瞬时流量".
std::string AccessibleName(const DialogTemplate& dialog, const ControlTemplate& control);

} // namespace hq5n::dialog
