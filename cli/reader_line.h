#pragma once

#include "net/network_line.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"

#include <cstdint>
#include <span>
#include <string>

#ifdef _WIN32
#include "win32/link/reader_line.h"
#else
#include "posix/posix_line.h"
#endif

namespace hq5n::cli {

// The reader's line: a serial device of this platform, or one behind a serial device server,
// with the same members, so that the master above is written once.
class ReaderLine {
  public:
    bool Open(const std::string& path, protocol::LineSpeed speed);
    bool IsOpen() const { return m_networked ? m_network.IsOpen() : m_device.IsOpen(); }
    void Close();
    bool CloseIfGone() { return m_networked ? m_network.CloseIfGone() : m_device.CloseIfGone(); }

    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) {
        return m_networked ? m_network.Take(bytes, timeoutMs) : m_device.Take(bytes, timeoutMs);
    }
    bool WriteFrame(std::span<const std::uint8_t> frame) {
        return m_networked ? m_network.WriteFrame(frame) : m_device.WriteFrame(frame);
    }
    void FlushInput() { m_networked ? m_network.FlushInput() : m_device.FlushInput(); }
    // Empty while no other program has had the device since the last look; otherwise who. A
    // server relays its port to one connection, ours.
    std::string Intruder() { return m_networked ? std::string() : m_device.Intruder(); }
    // The line as records about it outlive this program: the device whichever name opened it, or
    // the server's address.
    std::string Identity() const { return m_networked ? m_address : std::string(m_device.Identity()); }

    // The device or address a port name opens, as the operator's messages name it.
    static std::string DevicePath(const std::string& portName);
    // Why the latest Open of `devicePath` failed, for the operator.
    std::string FailureReason(const std::string& devicePath) const;

  private:
#ifdef _WIN32
    win32::ReaderLine m_device;
#else
    posix::PosixLine m_device;
#endif
    net::NetworkLine m_network;
    bool m_networked = false;
    std::string m_address;
};

} // namespace hq5n::cli
