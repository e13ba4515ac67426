#pragma once

namespace hq5n::win32 {

// True, once the version record has been shown in a notice and dismissed, when `arguments` (the
// command line after the program's name) ask for --version: the window is never built and no port
// is opened.
bool ShowVersionIfAsked(const wchar_t* arguments);

} // namespace hq5n::win32
