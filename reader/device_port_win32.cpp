/*
 * Serves the reader's device calls from the win32 layer.
 */
#include "reader/device_port.h"

#include "win32/link/utf16_text.h"
#include "win32/link/win32_line.h"

namespace hq5n::reader {

line::Opened OpenDevice(const std::string& portName, protocol::LineSpeed speed) {
    return win32::OpenWin32Line(portName, speed);
}

std::string DeviceName(const std::string& portName) {
    const std::wstring path = win32::DevicePath(portName);
    // With no backslash, npos + 1 wraps to 0 and the whole path is kept.
    return win32::Utf8(path.substr(path.find_last_of(L'\\') + 1));
}

} // namespace hq5n::reader
