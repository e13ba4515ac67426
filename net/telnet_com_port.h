#pragma once

#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hq5n::net {

// The client's side of a telnet connection with the COM-port control option (RFC 2217), as bytes:
// what to send to set up the remote serial port, how to send data through it, and what the server's
// bytes are. No sockets here, so that every byte of it is tested.

// The options this client takes part in; every other is refused.
inline constexpr std::uint8_t kTelnetBinary = 0;
inline constexpr std::uint8_t kTelnetSuppressGoAhead = 3;
inline constexpr std::uint8_t kTelnetComPort = 44;

// Everything a session starts with: binary in both directions (an RTU frame may hold any byte), no
// go-ahead, the COM-port option, and the remote port set to `speed` 8N1 without flow control and
// with its state notifications off.
std::vector<std::uint8_t> ComPortOpening(protocol::LineSpeed speed);

// `data` as telnet sends it: every 0xFF byte doubled, so that none is taken for a command.
void AppendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);

// Reads what a server sends: serial data apart from telnet commands, the answers our side owes to
// the server's negotiation, and what the server says of the remote port.
class TelnetReceiver {
  public:
    // Takes `raw` bytes from the server and appends the serial data among them to `data`, which
    // has room for all of it: data is never longer than the raw bytes it came in.
    void Take(std::span<const std::uint8_t> raw, protocol::LineBytes& data);

    // The answers owed to the server's negotiation so far; taken, they are owed no more.
    std::vector<std::uint8_t> TakeAnswers();
    // The speed the server has set the remote port to, once it has said so.
    std::optional<std::uint32_t> ConfirmedSpeed() const { return m_confirmedSpeed; }
    // The server will not do COM-port control: the speed cannot be set from here.
    bool ComPortRefused() const { return m_comPortRefused; }

  private:
    enum class State { Data, Command, Option, Sub, SubCommand };

    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void EndSub();

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    // A subnegotiation's bytes; one longer than any this client reads is cut short and ignored.
    std::array<std::uint8_t, 16> m_sub{};
    std::size_t m_subLength = 0;
    bool m_subOverflow = false;
    std::vector<std::uint8_t> m_answers;
    std::optional<std::uint32_t> m_confirmedSpeed;
    bool m_comPortRefused = false;
};

} // namespace hq5n::net
