#pragma once

#include "line/line.h"
#include "net/network_address.h"
#include "net/socket.h"
#include "protocol/line_bytes.h"
#include "protocol/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hq5n::net {

// The transmitters behind a Modbus TCP gateway (modbus-tcp://HOST[:PORT]): frames go out as they
// are given, laid out as Modbus TCP, and come back whole, one frame after another, for the judge to
// attribute by transaction. A TCP stream keeps no silences to find a frame's end by after a cut, so
// this is where frames are cut, and bytes are never thrown away but with whole frames. Speed and
// silences are the gateway's.
class ModbusTcpLine : public line::Line {
  public:
    // Connects to the gateway at `address`; why not, for the operator in UTF-8.
    protocol::Status Open(const NetworkAddress& address);
    void Close() override;
    bool CloseIfGone() override;
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) override;
    bool WriteFrame(std::span<const std::uint8_t> frame) override;
    void FlushInput() override;
    // The gateway keeps its line to itself.
    std::string Intruder() override { return {}; }
    const std::string& Identity() const override { return m_identity; }
    bool SetsSpeed() const override { return false; }
    protocol::Framing LineFraming() const override { return protocol::Framing::ModbusTcp; }

  private:
    // Takes what the gateway sent: false when the connection has ended or the gateway spoke
    // something other than Modbus TCP.
    bool Receive();
    // Moves the whole frames received into `bytes`, as many as it has room for.
    bool Deliver(protocol::LineBytes& bytes);

    Socket m_socket;
    NetworkAddress m_address;
    std::string m_identity;
    bool m_ended = false;
    std::vector<std::uint8_t> m_pending; // received, not yet handed over
};

} // namespace hq5n::net
