#include "win32/app/memory_template.h"

#include "win32/link/utf16_text.h"

#include <string>

namespace hq5n::win32 {

using namespace hq5n::dialog;

namespace {

// The atoms of the predefined control classes.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

class TemplateWriter {
  public:
    void Word(WORD value) { m_words.push_back(value); }
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const char* utf8) {
        for (const wchar_t c : Utf16(utf8))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    // Items begin on a DWORD boundary.
    void Align() {
        if (m_words.size() % 2 != 0)
            Word(0);
    }
    std::vector<WORD> Take() { return std::move(m_words); }

  private:
    std::vector<WORD> m_words;
};

WORD ClassAtom(ControlKind kind) {
    switch (kind) {
    case ControlKind::ComboBox:
        return kComboBoxClass;
    case ControlKind::EditBox:
        return kEditClass;
    case ControlKind::StaticText:
        return kStaticClass;
    case ControlKind::PushButton:
    case ControlKind::GroupBox:
        break;
    }
    return kButtonClass;
}

// As a resource script's CONTROL statement has it: visible children, with the table's bits.
DWORD WindowStyle(const ControlTemplate& control) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    const struct {
        unsigned bit;
        DWORD style;
    } kStyles[] = {{kTabStop, WS_TABSTOP},
                   {kVScroll, WS_VSCROLL},
                   {kBorder, WS_BORDER},
                   {kDropDown, CBS_DROPDOWN},
                   {kDropDownList, CBS_DROPDOWNLIST},
                   {kSort, CBS_SORT},
                   {kAutoHScroll, ES_AUTOHSCROLL}};
    for (const auto& entry : kStyles)
        if (control.style & entry.bit)
            style |= entry.style;
    // A combo box's edit field scrolls by a bit of the combo box's own.
    if (control.kind == ControlKind::ComboBox && (control.style & kAutoHScroll))
        style = (style & ~static_cast<DWORD>(ES_AUTOHSCROLL)) | CBS_AUTOHSCROLL;
    if (control.kind == ControlKind::GroupBox)
        style |= BS_GROUPBOX;
    return style;
}

} // namespace

std::vector<WORD> DialogTemplateEx(const DialogTemplate& dialog) {
    TemplateWriter out;
    out.Word(1);      // dlgVer
    out.Word(0xFFFF); // signature: the extended template
    out.Dword(0);     // helpID
    out.Dword(WS_EX_APPWINDOW);
    // Centred on the screen, as the Linux edition is, rather than at its corner.
    out.Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_OVERLAPPED | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    out.Word(static_cast<WORD>(dialog.controls.size()));
    for (const int value : {0, 0, dialog.cx, dialog.cy})
        out.Word(static_cast<WORD>(value));
    out.Word(0); // no menu
    out.Word(0); // the dialog class
    out.Text(dialog.caption);
    out.Word(static_cast<WORD>(dialog.fontPoints));
    out.Word(FW_NORMAL);
    out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET)); // italic, charset
    out.Text(dialog.fontFace);
    for (const ControlTemplate& control : dialog.controls) {
        out.Align();
        out.Dword(0); // helpID
        out.Dword(0); // exStyle
        out.Dword(WindowStyle(control));
        for (const int value : {control.x, control.y, control.cx, control.cy})
            out.Word(static_cast<WORD>(value));
        out.Dword(static_cast<DWORD>(control.id));
        out.Word(0xFFFF);
        out.Word(ClassAtom(control.kind));
        out.Text(control.text);
        out.Word(0); // no creation data
    }
    return out.Take();
}

} // namespace hq5n::win32
