#pragma once

#include "protocol/exchange_texts.h"
#include "protocol/line_settings.h"
#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"
#include "protocol/result.h"
#include "reader/rtu_master.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hq5n::reader {

// The port's fate since the reading before.
enum class PortChange { None, Lost, Regained };

struct Reading {
    std::chrono::system_clock::time_point time; // when the request went out
    std::uint8_t station = 1;
    protocol::QueryKind kind = protocol::QK_INSTANT_FLOW;
    protocol::ReplyVerdict reply; // its quantities when the reading succeeded, its code after an exception
    protocol::ReadingError error = protocol::ReadingError::None;
    std::string errorText; // the notice the window would show, UTF-8, as scripts match it
    std::string errorSaid; // the same in the user's language, for the operator
    PortChange portChange = PortChange::None;
    // Of a reply: the station that sent it (the one asked, or for station 0 whoever answered), and
    // the time from the end of the request on the wire to the reply's last byte.
    std::optional<std::uint8_t> answeredBy;
    std::optional<std::chrono::microseconds> responseTime;
    // Stations whose replies to earlier requests came during this one's wait, and were thrown away.
    std::vector<std::uint8_t> lateFrom;
    // Of two devices at the station: what each of them answered, where its answer was whole.
    std::vector<protocol::QuantitySet> answers;

    bool Succeeded() const { return error == protocol::ReadingError::None; }
};

// The line a reader reads, and how long it waits.
// The serial devices of the platform the reader runs on, as its program hands them over: how a
// port name is opened as a device, and how the operator's messages name the device it opens.
// Network port names are the reader's own.
struct DeviceAccess {
    line::Opener open;
    std::function<std::string(const std::string& portName)> name;
};

struct ReaderSettings {
    std::string port; // as the operator gave it
    protocol::LineSpeed speed;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds horizon; // how long an unanswered request may still be answered
};

// What the run asks of the same station after a reading.
enum class Then {
    More,    // another request to it follows on this line
    Nothing, // this is its last: nothing after it could take a second device's answer for its own
};

// Reads the transmitter for scripts: each request waits only until its whole reply is in, a reply
// that cannot be told from a stale one is an error, and a port that went away is opened again.
class TransmitterReader {
  public:
    TransmitterReader(const ReaderSettings& settings, const DeviceAccess& devices, RtuMaster::Trace trace,
                      RtuMaster::StopRequested stop);

    // Opens the port; when it cannot, the reason as the window's notice says it, in UTF-8.
    protocol::Status Open();
    // Goes on without the port that Open could not open: each reading tries it again, as it does a
    // port that went away, so that a gateway outlasts a server or adapter that comes later.
    void AwaitPort() { m_lost = true; }
    // `wait` stands in for the timeout, as for a scan's short look at each address.
    Reading Read(std::uint8_t station, protocol::QueryKind kind,
                 std::optional<std::chrono::milliseconds> wait = std::nullopt, Then then = Then::More);
    // A request passed on from a Modbus client, any function 3 request to any station, with a
    // reading's care: the port opened again if it went away, the timeout, the ledger, the listen
    // for a second device. The reply goes back undecoded.
    Exchange Forward(const protocol::RequestFrame& frame);
    // What the operator should hear of the port's latest open (a stale lock taken over), or nothing.
    std::string OpenNote() const { return m_master.OpenNote(); }
    // Whether the speed asked for is the line's (not a raw network port's, the server's own).
    bool SetsSpeed() const { return m_master.SetsSpeed(); }
    // A Modbus TCP gateway's, whose own wait on its line decides when an answer comes.
    bool ThroughAGateway() const { return m_master.LineFraming() == protocol::Framing::ModbusTcp; }
    // Lets the replies still owed arrive and go before the port is released: the next program to
    // open it would take them for its own.
    void Finish();
    // Until the next round, or a stop request.
    void WaitUntil(std::chrono::steady_clock::time_point until) { m_master.Idle(until); }

    const std::string& DevicePath() const { return m_devicePath; }

  private:
    // One request on the line, within `timeout`; a `shortLook` (a scan's) never counts as a
    // listen to its end. `change` is set where the port went away or came back.
    Exchange Ask(const protocol::RequestFrame& frame, protocol::DecodeAs kind,
                 std::chrono::milliseconds timeout, bool shortLook, Then then, PortChange& change);
    bool Reopen();
    // Lets what is still arriving go, within the current reading's time.
    void SettleRest();
    // Whether this reading of `station` waits out its timeout after the reply, for a second device.
    bool ListenDue(std::uint8_t station, Then then) const;

    std::string m_portName; // as the operator gave it
    std::string m_devicePath;
    protocol::LineSpeed m_speed;
    std::chrono::milliseconds m_timeout;
    RtuMaster m_master;
    bool m_lost = false;
    std::chrono::steady_clock::time_point m_end; // of the reading under way, or the last one
    // When each station was last heard alone to the end of a wait: a second device at its address
    // answers every request, so one such listen now and then finds it.
    std::array<std::optional<std::chrono::steady_clock::time_point>, 256> m_listened{};
};

} // namespace hq5n::reader
