#pragma once

#include <windows.h>

#include <string>

namespace hq5n::win32 {

// Data exchange between a control of `dialog` and its model string, UTF-8: `saving` reads the
// control into the model, otherwise the model is shown in the control.
void DDX_Text(HWND dialog, int id, std::string& value, bool saving);

// Out, selects the list item that equals the text or else the first that begins with it, both
// without regard to case; with no such item, a box with an edit field shows the text itself and a
// list-only box keeps its selection. In, an edit field yields its text and a list-only box its
// selected item, or nothing.
void DDX_CBString(HWND dialog, int id, std::string& value, bool saving);

// The text a control shows, UTF-8.
std::string ControlText(HWND dialog, int id);

} // namespace hq5n::win32
