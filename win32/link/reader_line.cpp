/*
 * Adapts a Win32 port to the reader's line: Open puts the port in m_port, and reading, writing and
 * flushing go straight through it, so they need an Open that succeeded and no close since.
 */
#include "win32/link/reader_line.h"

#include "win32/link/utf16_text.h"

namespace hq5n::win32 {

using namespace hq5n::protocol;

bool ReaderLine::Open(const std::string& portName, LineSpeed speed) {
    m_reason.clear();
    m_port = OpenWin32Port(portName, speed, m_reason);
    return m_port != nullptr;
}

bool ReaderLine::CloseIfGone() {
    // With no port held there is nothing left to close, and the answer is true as well.
    if (m_port && !m_port->CloseIfGone())
        return false;
    m_port.reset();
    return true;
}

LineInput ReaderLine::Take(LineBytes& bytes, int timeoutMs) {
    if (bytes.Full())
        return LineInput::None;
    // New bytes go behind those already held, and only the free space is offered.
    const int got =
        m_port->ReadWithin(bytes.data.data() + bytes.size, static_cast<int>(bytes.data.size() - bytes.size),
                           static_cast<DWORD>(timeoutMs));
    if (got > 0) {
        bytes.size += static_cast<std::size_t>(got);
        return LineInput::Some;
    }
    return got < 0 ? LineInput::Gone : LineInput::None;
}

bool ReaderLine::WriteFrame(std::span<const std::uint8_t> frame) {
    return m_port->Write(frame.data(), static_cast<int>(frame.size()));
}

void ReaderLine::FlushInput() { m_port->DiscardInput(); }

std::string ReaderLine::DevicePath(const std::string& portName) {
    const std::wstring path = win32::DevicePath(portName);
    // Keeps what follows the last backslash, so \\.\COM10 becomes COM10; without one, npos + 1
    // wraps to 0 and the whole text stays.
    return Utf8(path.substr(path.find_last_of(L'\\') + 1));
}

} // namespace hq5n::win32
