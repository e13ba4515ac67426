#pragma once

#include "dialog/dialog_template.h"

#include <windows.h>

#include <vector>

namespace hq5n::win32 {

// The shared template table as the DLGTEMPLATEEX that a resource script's DIALOGEX would compile
// to, for DialogBoxIndirectParamW and CreateDialogIndirectParamW: the table stays the one source
// of the layout, and no build step has to translate it. WORDs keep the DWORD alignment of the
// items that Windows requires, since a vector's storage is aligned for any type.
std::vector<WORD> DialogTemplateEx(const dialog::DialogTemplate& dialog);

} // namespace hq5n::win32
