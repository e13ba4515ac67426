/*
 * Splits the command line at spaces and tabs and stops at the first word that is exactly
 * --version, case included; null arguments count as empty.
 */
#include "win32/app/version_notice.h"

#include "version/version_record.h"
#include "win32/link/utf16_text.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace hq5n::win32 {

bool ShowVersionIfAsked(const wchar_t* arguments) {
    // A word of its own among the arguments; nothing else the window takes is quoted.
    bool asked = false;
    for (std::wstring_view rest = arguments ? arguments : L""; !rest.empty() && !asked;) {
        const std::size_t start = rest.find_first_not_of(L" \t");
        if (start == std::wstring_view::npos)
            break;
        rest.remove_prefix(start);
        // The last word has no blank after it, so find_first_of gives npos; the minimum makes that
        // the remaining length, which remove_prefix may not exceed.
        const std::size_t end = std::min(rest.find_first_of(L" \t"), rest.size());
        asked = rest.substr(0, end) == L"--version";
        rest.remove_prefix(end);
    }
    if (asked)
        MessageBoxW(nullptr, Utf16(version::kVersionText).c_str(),
                    Utf16(version::kVersionRecord.description).c_str(), MB_OK | MB_ICONINFORMATION);
    return asked;
}

} // namespace hq5n::win32
