#pragma once

#include "line/line.h"
#include "posix/earlier_holders.h"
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
// keeps out programs that look for it, TIOCEXCL those that open after us but root ones, which the
// open watch catches, and nothing read while a process that had the device open already still
// holds it counts as a reply.
class PosixLine : public line::Line {
  public:
    PosixLine() = default;
    ~PosixLine() override { Close(); }
    PosixLine(const PosixLine&) = delete;
    PosixLine& operator=(const PosixLine&) = delete;

    // Opens the device behind `path` at `speed`, 8N1 without flow control, raw, both queues empty;
    // or says why not, for the operator.
    protocol::Status Open(const std::string& path, protocol::LineSpeed speed);
    bool IsOpen() const { return m_fd >= 0; }
    // Releases the device and its lock.
    void Close() override;
    bool CloseIfGone() override;
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) override;
    bool WriteFrame(std::span<const std::uint8_t> frame) override;
    void FlushInput() override;
    // Also the programs that had the device before we opened it, once the search for them is done.
    std::string Intruder() override;
    std::string EarlierHolder() override;
    std::string OpenNote() const override { return m_lock.TakenOver(); }
    // LineIdentity.
    const std::string& Identity() const override { return m_identity; }

  private:
    int m_fd = -1;
    PortLock m_lock;
    OpenWatch m_watch;
    std::string m_identity;
    EarlierHolders m_earlier;
    protocol::FrameSpacing m_spacing;
};

// Opens the device a port name names (DevicePath) as a line.
line::Opened OpenPosixLine(const std::string& portName, protocol::LineSpeed speed);

} // namespace hq5n::posix
