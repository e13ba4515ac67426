#pragma once

#include <array>
#include <span>

enum class ControlKind { ComboBox, PushButton, StaticText, GroupBox, EditBox };

// Window styles of the controls, named as on the platform the dialog was drawn for.
enum ControlStyle : unsigned {
    WS_TABSTOP = 1u << 0,
    WS_VSCROLL = 1u << 1,
    WS_BORDER = 1u << 2,
    CBS_DROPDOWN = 1u << 3,     // list with an edit field
    CBS_DROPDOWNLIST = 1u << 4, // list only
    CBS_SORT = 1u << 5,
    ES_AUTOHSCROLL = 1u << 6,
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
