/*
 * Converts a notice's text and caption to UTF-16 and shows them in a message box, returning only
 * when the operator has dismissed it.
 */
#include "win32/app/message_box_notices.h"

#include "win32/link/utf16_text.h"

namespace hq5n::win32 {

using namespace hq5n::dialog;

void MessageBoxNotices::error(const std::string& text) {
    MessageBoxW(m_owner, Utf16(text).c_str(), Utf16(kErrorCaption).c_str(), MB_OK | MB_ICONERROR);
}

void MessageBoxNotices::information(const std::string& text) {
    MessageBoxW(m_owner, Utf16(text).c_str(), Utf16(kInformationCaption).c_str(), MB_OK | MB_ICONINFORMATION);
}

} // namespace hq5n::win32
