#pragma once

#include "line/line.h"
#include "protocol/line_bytes.h"
#include "protocol/line_settings.h"
#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"
#include "protocol/request_ledger.h"
#include "protocol/request_table.h"
#include "protocol/result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace hq5n::reader {

// What one request brought back.
struct Exchange {
    enum class Outcome {
        Judged,     // the verdict on what came, or on nothing having come within the timeout
        PortGone,   // the device went away
        SendFailed, // the request did not go out whole
        Stopped,    // the stop request came during the wait
        Shared,     // another program had the device meanwhile, or has since before ours: no reply of ours
    };
    Outcome outcome = Outcome::Judged;
    protocol::ReplyVerdict verdict;
    std::string intruder; // who had the device beside us, for Shared
    // Of a reply (values or an exception, or another station's): the station it came from; of
    // values or an exception (not a gateway's that nothing answered it), the time from the end of
    // the request on the wire to the reply's last byte.
    std::optional<std::uint8_t> answeredBy;
    std::optional<std::chrono::microseconds> responseTime;
    // The stations whose replies to earlier requests came meanwhile, or since the last exchange,
    // and were thrown away.
    std::vector<std::uint8_t> lateFrom;
    // Of values or an exception: the reply's PDU, as the transmitter sent it.
    std::vector<std::uint8_t> replyPdu;
};

enum class TraceDirection { Sent, Received, Discarded, Echo };

// A Modbus RTU master on one serial line that waits for each reply only as long as it must, for
// hq5n-query: it finishes as soon as a whole frame is in.
class RtuMaster {
  public:
    // Sees every frame and every byte thrown away; an empty one traces nothing.
    using Trace = std::function<void(TraceDirection, std::span<const std::uint8_t>)>;
    using StopRequested = std::function<bool()>;

    // `openPort` opens the port names the reader is given.
    RtuMaster(line::Opener openPort, std::chrono::milliseconds horizon, Trace trace,
              StopRequested stopRequested);

    // Opens the port; on failure says why, in the operator's language.
    protocol::Status Open(const std::string& portName, protocol::LineSpeed speed);
    bool IsOpen() const { return m_line != nullptr; }
    // What the operator should hear of the latest open (a stale lock taken over), or nothing.
    std::string OpenNote() const { return m_line ? m_line->OpenNote() : std::string(); }
    bool SetsSpeed() const { return m_line && m_line->SetsSpeed(); }
    protocol::Framing LineFraming() const { return m_ledger.LineFraming(); }
    // Leaves what is still owed on record for the next program on this line.
    void Close();

    // Empties the input (unless an idle wait just found it empty), sends `frame` and waits up to
    // `timeout` for its reply, its values decoded as `kind`. Replies to earlier requests are thrown away.
    // With `listen` the wait goes on after the reply, for a second device answering the same
    // request: four times as long as the reply took, 800 ms at least, to the end of the timeout.
    Exchange Transact(const protocol::RequestFrame& frame, protocol::DecodeAs kind,
                      std::chrono::milliseconds timeout, bool listen = false);

    // After a request that brought no good reply its answer may still be on its way, and taken for
    // the next request's it would be a wrong value: waits until the line has been quiet for
    // `quiet`, for `longest` at most, and throws away what came.
    void Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

    // Waits until `until` or a stop request, watching the line: what comes meanwhile answers
    // nothing and is thrown away. A line found silent to the end needs no emptying before the next
    // request, which spares a poll a system call every round.
    void Idle(std::chrono::steady_clock::time_point until);

    // What the line has been asked and not yet answered.
    const protocol::RequestLedger& Ledger() const { return m_ledger; }

  private:
    // The wait for the reply to `frame`, written at `written`.
    Exchange Exchanged(const protocol::RequestFrame& frame, protocol::DecodeAs kind,
                       std::chrono::steady_clock::time_point written, std::chrono::milliseconds timeout,
                       bool listen);
    // After `answer`, the reply at the front of `bytes`, until `deadline`: a second answer makes
    // the exchange's verdict TwoDevices.
    void ListenOut(Exchange& exchange, protocol::DecodeAs kind, std::span<const std::uint8_t> answer,
                   std::chrono::steady_clock::time_point deadline);
    void Discard();
    void TraceBytes(TraceDirection direction, std::span<const std::uint8_t> bytes);
    // True, and the device released, when it has gone away.
    bool Gone();

    line::Opener m_openPort;
    std::unique_ptr<line::Line> m_line; // while open
    protocol::LineSpeed m_speed = protocol::LineSpeed::Bps9600;
    protocol::RequestLedger m_ledger;
    protocol::LineBytes m_leftover;                    // taken off the line but no reply, to be thrown away
    bool m_drained = false;                            // nothing has come since the line was last found empty
    std::chrono::steady_clock::time_point m_lastInput; // when a byte last came
    std::vector<std::uint8_t> m_lateFound;             // stations late replies came from between exchanges
    Trace m_trace;
    StopRequested m_stopRequested;
};

} // namespace hq5n::reader
