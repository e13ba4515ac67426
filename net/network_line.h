#pragma once

#include "net/network_address.h"
#include "net/socket.h"
#include "net/telnet_com_port.h"
#include "protocol/frame_spacing.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hq5n::net {

// A serial line behind a serial device server: raw TCP, or telnet with COM-port control (RFC
// 2217). The same members as a local line, so that every reply rule above holds unchanged: input
// is bounded, nothing waits longer than asked, and a connection that ends is a port gone.
class NetworkLine {
  public:
    // Connects to the server a network port name names and, for rfc2217://, sets the remote port
    // to `speed` 8N1 and waits for the server to confirm it. Both queues start empty.
    bool Open(const std::string& portName, protocol::LineSpeed speed);
    bool IsOpen() const { return m_socket.IsOpen(); }
    void Close();
    // True, and the connection closed, when the server has ended it or it broke.
    bool CloseIfGone();

    // Waits up to `timeoutMs` for input and appends the serial data that came to `bytes`, which
    // never grows past the input limit: beyond it, bytes wait in the connection.
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs);
    // The whole frame within kWriteTimeout. A frame not sent whole may yet arrive in part, glued to
    // the next: the connection is then given up.
    bool WriteFrame(std::span<const std::uint8_t> frame);
    // Throws away what has come and not been taken.
    void FlushInput();

    // Why the latest Open failed, for the operator in UTF-8.
    const std::string& FailureReason() const { return m_reason; }

  private:
    bool SetRemoteSpeed(protocol::LineSpeed speed);
    // Takes what the server sent into `bytes`: Gone when the connection has ended.
    protocol::LineInput Receive(protocol::LineBytes& bytes);

    Socket m_socket;
    NetworkAddress m_address;
    std::optional<TelnetReceiver> m_telnet; // for rfc2217:// only
    bool m_ended = false;
    std::string m_reason;
    // Over raw TCP the server's speed is not ours to know: the speed asked for stands in for it.
    protocol::FrameSpacing m_spacing;
};

} // namespace hq5n::net
