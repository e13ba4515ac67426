/*
 * Converts text between UTF-8 and UTF-16, calling Windows twice each way: once to measure the
 * result, once to fill a string of that size.
 */
#include "win32/link/utf16_text.h"

#include <windows.h>

namespace hq5n::win32 {

std::wstring Utf16(std::string_view utf8) {
    if (utf8.empty())
        return {};
    // With an explicit length the view needs no terminating null, and none is counted in the
    // result.
    const int size = static_cast<int>(utf8.size());
    std::wstring text(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
}

std::string Utf8(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int size = static_cast<int>(utf16.size());
    // Sizes differ between encodings: "é" is one UTF-16 unit but measures two bytes here.
    std::string text(static_cast<std::size_t>(
                         WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), static_cast<int>(text.size()), nullptr,
                        nullptr);
    return text;
}

} // namespace hq5n::win32
