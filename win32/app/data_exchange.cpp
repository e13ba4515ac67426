/*
 * Moves text between dialog controls and UTF-8 model strings, converting to and from the UTF-16
 * that the window calls use. Saving from a combo box branches on its style: a list-only box is
 * read through its selected item, any other through its window text.
 */
#include "win32/app/data_exchange.h"

#include "win32/link/utf16_text.h"

namespace hq5n::win32 {

namespace {

// The low two bits hold the combo box's type as a number, not as flags: CBS_DROPDOWN is 2 and
// CBS_DROPDOWNLIST 3, so both bits must be compared.
bool IsListOnly(HWND combo) { return (GetWindowLongW(combo, GWL_STYLE) & 3) == CBS_DROPDOWNLIST; }

std::string SelectedItem(HWND combo) {
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return {};
    // The length leaves out the terminating null, which CB_GETLBTEXT writes over the string's own.
    std::wstring item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)), L'\0');
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item.data()));
    return Utf8(item);
}

} // namespace

std::string ControlText(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    // One more for the null that GetWindowTextW writes: "COM3" needs 5, and the resize cuts back
    // to the 4 copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

void DDX_Text(HWND dialog, int id, std::string& value, bool saving) {
    if (saving)
        value = ControlText(dialog, id);
    else
        SetDlgItemTextW(dialog, id, Utf16(value).c_str());
}

void DDX_CBString(HWND dialog, int id, std::string& value, bool saving) {
    const HWND combo = GetDlgItem(dialog, id);
    if (saving) {
        value = IsListOnly(combo) ? SelectedItem(combo) : ControlText(dialog, id);
        return;
    }
    const std::wstring text = Utf16(value);
    const auto search = reinterpret_cast<LPARAM>(text.c_str());
    // The whole name first: "COM1" must not pick "COM10" because it happens to sort first.
    LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), search);
    if (index == CB_ERR)
        index = SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), search);
    if (index != CB_ERR)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    else if (!IsListOnly(combo))
        SetWindowTextW(combo, text.c_str());
}

} // namespace hq5n::win32
