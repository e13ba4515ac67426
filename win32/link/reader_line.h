#pragma once

#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"
#include "win32/link/win32_serial_line.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace hq5n::win32 {

// The reader's serial line on Windows: the window's port, waited on rather than polled.
class ReaderLine {
  public:
    bool Open(const std::string& portName, protocol::LineSpeed speed);
    bool IsOpen() const { return m_port != nullptr; }
    void Close() { m_port.reset(); }
    // True, and the port released, when it has gone away (adapter unplugged).
    bool CloseIfGone();

    // Waits up to `timeoutMs` for input and appends what came to `bytes`, which never grows past
    // the input limit: beyond it, bytes wait in the driver until they are thrown away.
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs);
    // The whole frame within kWriteTimeout, or nothing of it left to go out later.
    bool WriteFrame(std::span<const std::uint8_t> frame);
    // Throws away what the driver holds of the input.
    void FlushInput();
    // Windows refuses every other opener of the port.
    std::string Intruder() { return {}; }
    // The port as records about its line outlive this program.
    std::string Identity() const { return m_port ? m_port->Identity() : std::string(); }

    // The port a name opens, as the operator's messages name it: blanks around it dropped.
    static std::string DevicePath(const std::string& portName);
    // Why the latest Open failed, for the operator.
    std::string FailureReason(const std::string&) const { return m_reason; }

  private:
    std::unique_ptr<Win32SerialLine> m_port;
    std::string m_reason;
};

} // namespace hq5n::win32
