#pragma once

#include <string>
#include <string_view>

namespace hq5n::win32 {

// The shared code speaks UTF-8; the wide Windows API wants UTF-16.
std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

} // namespace hq5n::win32
