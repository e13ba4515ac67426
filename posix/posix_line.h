#pragma once

#include "posix/open_watch.h"
#include "posix/port_lock.h"
#include "protocol/frame_spacing.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"

#include <cstdint>
#include <span>
#include <string>

namespace hq5n::posix {

// A serial device opened for Modbus RTU with termios, read and written by its descriptor: no
// library buffers or notifications between a poll and the line. Held exclusively: the lock file
// keeps out programs that look for it, TIOCEXCL those that open after us, and a device that
// another process had open already is refused.
class PosixLine {
  public:
    PosixLine() = default;
    ~PosixLine() { Close(); }
    PosixLine(const PosixLine&) = delete;
    PosixLine& operator=(const PosixLine&) = delete;

    // Opens the device behind `path` at `speed`, 8N1 without flow control, raw, both queues empty.
    bool Open(const std::string& path, protocol::LineSpeed speed);
    bool IsOpen() const { return m_fd >= 0; }
    // Releases the device and its lock.
    void Close();
    // True, and the device released, when it has gone away (adapter unplugged, far end closed).
    bool CloseIfGone();
    int Handle() const { return m_fd; }

    // Waits up to `timeoutMs` for input and appends what came to `bytes`, which never grows past
    // the input limit: beyond it, bytes wait in the driver until they are thrown away.
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs);
    // The whole frame within kWriteTimeout, or nothing of it left to go out later, glued to the
    // next one.
    bool WriteFrame(std::span<const std::uint8_t> frame);
    // Throws away what the driver holds of the input.
    void FlushInput();
    // Empty while no other program has had the device since the last look; otherwise who.
    std::string Intruder() { return m_watch.Intruder(); }
    // The line as records about it outlive this program (LineIdentity).
    const std::string& Identity() const { return m_identity; }

    // The device a port name opens.
    static std::string DevicePath(const std::string& portName);
    // Why the latest Open of `devicePath` failed, for the operator.
    std::string FailureReason(const std::string& devicePath) const;

  private:
    int m_fd = -1;
    int m_openError = 0;
    PortLock m_lock;
    OpenWatch m_watch;
    std::string m_identity;
    protocol::FrameSpacing m_spacing;
};

} // namespace hq5n::posix
