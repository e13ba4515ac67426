#pragma once

#include "line/line.h"
#include "net/network_address.h"
#include "net/socket.h"
#include "protocol/line_bytes.h"
#include "protocol/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hq5n::net {

// The transmitters behind a Modbus TCP gateway (modbus-tcp://HOST[:PORT]), as a line of RTU frames:
// each request goes out as a transaction of its own, unit for station, and only the reply to that
// transaction comes back, as the serial line would have carried it. A reply to an
// earlier transaction, which the gateway sent late, is never the current one's: it is thrown away
// here, where the transaction says whose it is. Speed and silences are the gateway's.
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
    bool RepliesMayBeAnothers() const override { return false; }

  private:
    // Takes what the gateway sent: false when the connection has ended or the gateway spoke
    // something other than Modbus TCP.
    bool Receive();
    // Moves the current transaction's reply, if whole, into `bytes`; drops every other frame.
    bool Deliver(protocol::LineBytes& bytes);

    Socket m_socket;
    NetworkAddress m_address;
    std::string m_identity;
    bool m_ended = false;
    std::uint16_t m_transaction = 0;     // the latest request's
    std::optional<std::uint8_t> m_unit;  // the latest request's; none before the first
    std::vector<std::uint8_t> m_pending; // received, not yet a whole frame
};

} // namespace hq5n::net
