/*
 * Carries out one request and its reply at a time over m_line, and shows the bytes to a trace if
 * there is one. Transact clears old input, sends the frame, then waits in short slices until the
 * reply is whole, a stop is requested, the time runs out or the device goes away. Settle waits for
 * the line to fall quiet instead. Open has to succeed before either can do anything.
 */
#include "link/rtu_master.h"

#include "protocol/reply_frame.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <span>

namespace {

using namespace std::chrono_literals;

// How often a wait looks at the stop request: Ctrl-C ends a reply wait well within 100 ms.
constexpr auto kStopCheck = 50ms;

std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The length of the next wait: 50 ms with 200 ms left, 20 ms with 20 left, and 0 once the deadline
// has passed.
std::chrono::milliseconds Slice(const QDeadlineTimer& deadline) {
    return std::clamp(std::chrono::milliseconds(deadline.remainingTime()), 0ms, kStopCheck);
}

} // namespace

RtuMaster::RtuMaster(Trace trace, StopRequested stopRequested)
    : m_trace(std::move(trace))
    , m_stopRequested(std::move(stopRequested)) {}

bool RtuMaster::Open(const QString& path, bool at4800) { return m_line.Open(path, at4800); }

void RtuMaster::Discard() {
    const QByteArray thrownAway = m_line.DiscardInput(bool(m_trace));
    if (!thrownAway.isEmpty())
        Show(TraceDirection::Discarded, thrownAway);
}

void RtuMaster::Show(TraceDirection direction, const QByteArray& bytes) {
    if (m_trace)
        m_trace(direction, bytes);
}

Exchange RtuMaster::Transact(const RequestFrame& frame, int kind, std::chrono::milliseconds timeout) {
    Exchange exchange;
    // A device that went away fails the write or the wait below; no need to ask it beforehand.
    if (!m_line.IsOpen()) {
        exchange.outcome = Exchange::Outcome::PortGone;
        return exchange;
    }
    // Old input has to go before the frame is sent, or a late answer to an earlier request could
    // be taken for this one's reply.
    Discard();
    Show(TraceDirection::Sent, QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size()));
    if (!m_line.Write(frame.data(), static_cast<int>(frame.size()))) {
        exchange.outcome = m_line.CloseIfGone() ? Exchange::Outcome::PortGone : Exchange::Outcome::SendFailed;
        return exchange;
    }
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        // Each wait below takes what arrived, so looking at what is held costs no system call.
        exchange.bytes = m_line.Held();
        // Looked at before the stop request and the deadline, so a reply completed during the last
        // slice still counts.
        if (ReplyComplete(kind, Bytes(exchange.bytes)))
            break;
        if (m_stopRequested()) {
            exchange.outcome = Exchange::Outcome::Stopped;
            return exchange;
        }
        if (deadline.hasExpired()) {
            exchange.outcome = Exchange::Outcome::NoReply;
            // A partial reply stays in exchange.bytes, which lets the caller tell it from silence.
            if (!exchange.bytes.isEmpty())
                Show(TraceDirection::Received, exchange.bytes);
            return exchange;
        }
        // A slice without input is normal; it ends the exchange only if the device turns out to be
        // gone.
        if (!m_line.WaitForInput(Slice(deadline)) && m_line.CloseIfGone()) {
            exchange.outcome = Exchange::Outcome::PortGone;
            return exchange;
        }
    }
    // Only the frame is read off the line. With 9 bytes held and a frame of 7, trailing is set,
    // the result is cut to 7 and the other 2 are left for the next Discard.
    const auto length = static_cast<qsizetype>(ReplyFrameLength(kind, Bytes(exchange.bytes)));
    exchange.trailing = exchange.bytes.size() > length;
    exchange.bytes.resize(length);
    m_line.Read(reinterpret_cast<std::uint8_t*>(exchange.bytes.data()), static_cast<int>(length));
    Show(TraceDirection::Received, exchange.bytes);
    exchange.outcome = Exchange::Outcome::Reply;
    return exchange;
}

void RtuMaster::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    // Each arrival starts the silence anew but leaves this end where it is, so a device that keeps
    // sending cannot prolong the wait beyond it.
    const QDeadlineTimer end(longest);
    QDeadlineTimer silence(quiet);
    while (m_line.IsOpen() && !end.hasExpired() && !silence.hasExpired() && !m_stopRequested()) {
        const QDeadlineTimer slice = std::min(end, silence);
        if (m_line.WaitForInput(Slice(slice))) {
            Discard();
            silence.setRemainingTime(quiet);
        } else if (m_line.CloseIfGone()) {
            return;
        }
    }
    if (m_line.IsOpen())
        Discard();
}
