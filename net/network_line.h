#pragma once

#include "line/line.h"
#include "net/network_address.h"
#include "net/socket.h"
#include "net/telnet_com_port.h"
#include "protocol/frame_spacing.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"
#include "protocol/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hq5n::net {

// A serial line behind a serial device server: raw TCP, or telnet with COM-port control (RFC
// 2217). Input is bounded, nothing waits longer than asked, and a connection that ends is a port
// gone; a frame not sent whole may yet arrive in part, glued to the next, so the connection is
// then given up.
class NetworkLine : public line::Line {
  public:
    // Connects to the server at `address` and, for rfc2217://, sets the remote port to `speed` 8N1
    // and waits for the server to confirm it. Both queues start empty.
    protocol::Status Open(const NetworkAddress& address, protocol::LineSpeed speed);
    bool IsOpen() const { return m_socket.IsOpen(); }
    void Close() override;
    // True, and the connection closed, when the server has ended it or it broke.
    bool CloseIfGone() override;
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) override;
    bool WriteFrame(std::span<const std::uint8_t> frame) override;
    void FlushInput() override;
    // The server relays its serial port to one connection, ours.
    std::string Intruder() override { return {}; }
    // The server's address as the port name gives it.
    const std::string& Identity() const override { return m_identity; }
    bool SetsSpeed() const override { return m_address.mode == NetworkAddress::Mode::Rfc2217; }

  private:
    protocol::Status SetRemoteSpeed(protocol::LineSpeed speed);
    // A failure with the server's words, when a raw server closes the connection at once.
    protocol::Status NotRefused();
    // The server as the operator's messages name it.
    std::string ServerName() const;
    // Takes what the server sent into `bytes`: Gone when the connection has ended.
    protocol::LineInput Receive(protocol::LineBytes& bytes);

    Socket m_socket;
    NetworkAddress m_address;
    std::optional<TelnetReceiver> m_telnet; // for rfc2217:// only
    bool m_ended = false;
    std::string m_identity;
    // Over raw TCP the server's speed is not ours to know: the speed asked for stands in for it.
    protocol::FrameSpacing m_spacing;
};

// The opener of every port name an operator types: a network line for tcp:// and rfc2217://
// names, parsed here once, and a device of this platform, by `openDevice`, for any other.
line::Opener PortOpener(line::Opener openDevice);

} // namespace hq5n::net
