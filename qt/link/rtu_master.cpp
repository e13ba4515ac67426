#include "qt/link/rtu_master.h"

#include "protocol/reply_frame.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <span>
#include <termios.h>
#include <unistd.h>

// hq5n-query runs no event loop, so nothing reads the port behind its back, and it reads the
// device directly: a poll every 10 ms for weeks is spared Qt's buffering and notifications on
// every byte. The device is still opened, set up and locked by the serial port library.

namespace {

using namespace std::chrono_literals;

// How often a wait looks at the stop request: Ctrl-C ends a reply wait well within 100 ms.
constexpr auto kStopCheck = 50ms;

// A frame of 8 bytes takes 17 ms at 4800 bit/s; a write still pending after a second is stuck
// (flow control, a wedged adapter).
constexpr auto kWriteTimeout = 1000ms;

std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

int Slice(const QDeadlineTimer& deadline) {
    return static_cast<int>(
        std::clamp(std::chrono::milliseconds(deadline.remainingTime()), 0ms, kStopCheck).count());
}

enum class Input { Some, None, Gone };

// Waits up to `timeoutMs` for input and appends what came to `bytes`, which never grows past the
// input limit: beyond it, bytes wait in the driver until the next request throws them away.
Input TakeInput(int fd, QByteArray& bytes, int timeoutMs) {
    pollfd ready = {fd, POLLIN, 0};
    const int events = ::poll(&ready, 1, timeoutMs);
    if (events <= 0)
        return events < 0 && errno != EINTR ? Input::Gone : Input::None;
    std::array<char, SerialLine::kInputLimit> chunk{};
    const auto room = std::min<qsizetype>(chunk.size(), SerialLine::kInputLimit - bytes.size());
    if (room <= 0)
        return Input::None;
    const ssize_t got = ::read(fd, chunk.data(), static_cast<std::size_t>(room));
    if (got > 0) {
        bytes.append(chunk.data(), got);
        return Input::Some;
    }
    // A hung-up device reads as the end of the file or as an I/O error.
    return got < 0 && (errno == EAGAIN || errno == EINTR) ? Input::None : Input::Gone;
}

// The whole frame within a second, or nothing of it left to go out later, glued to the next one.
bool WriteFrame(int fd, const RequestFrame& frame) {
    const QDeadlineTimer deadline(kWriteTimeout);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::write(fd, frame.data() + sent, frame.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        pollfd room = {fd, POLLOUT, 0};
        if (deadline.hasExpired() || ::poll(&room, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            break;
    }
    if (sent == frame.size())
        return true;
    tcflush(fd, TCOFLUSH);
    return false;
}

} // namespace

RtuMaster::RtuMaster(Trace trace, StopRequested stopRequested)
    : m_trace(std::move(trace))
    , m_stopRequested(std::move(stopRequested)) {}

bool RtuMaster::Open(const QString& path, bool at4800) { return m_line.Open(path, at4800); }

void RtuMaster::Show(TraceDirection direction, const QByteArray& bytes) {
    if (m_trace)
        m_trace(direction, bytes);
}

void RtuMaster::Discard() {
    // Only a trace wants to see them: a poll without one spares the read.
    if (m_trace)
        while (TakeInput(m_line.Handle(), m_leftover, 0) == Input::Some &&
               m_leftover.size() < SerialLine::kInputLimit) {
        }
    tcflush(m_line.Handle(), TCIFLUSH);
    if (!m_leftover.isEmpty())
        Show(TraceDirection::Discarded, m_leftover);
    m_leftover.clear();
}

bool RtuMaster::Gone() {
    if (!m_line.CloseIfGone())
        return false;
    m_leftover.clear();
    return true;
}

Exchange RtuMaster::Transact(const RequestFrame& frame, int kind, std::chrono::milliseconds timeout) {
    Exchange exchange;
    // A device that went away fails the write or the wait below; no need to ask it beforehand.
    if (!m_line.IsOpen()) {
        exchange.outcome = Exchange::Outcome::PortGone;
        return exchange;
    }
    Discard();
    Show(TraceDirection::Sent, QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size()));
    if (!WriteFrame(m_line.Handle(), frame)) {
        exchange.outcome = Gone() ? Exchange::Outcome::PortGone : Exchange::Outcome::SendFailed;
        return exchange;
    }
    const QDeadlineTimer deadline(timeout);
    while (!ReplyComplete(kind, Bytes(exchange.bytes))) {
        if (m_stopRequested()) {
            exchange.outcome = Exchange::Outcome::Stopped;
            return exchange;
        }
        if (deadline.hasExpired()) {
            exchange.outcome = Exchange::Outcome::NoReply;
            if (!exchange.bytes.isEmpty())
                Show(TraceDirection::Received, exchange.bytes);
            return exchange;
        }
        if (TakeInput(m_line.Handle(), exchange.bytes, Slice(deadline)) == Input::Gone && Gone()) {
            exchange.outcome = Exchange::Outcome::PortGone;
            return exchange;
        }
    }
    // Whatever came with the frame is kept to be thrown away, and shown, before the next request.
    const auto length = static_cast<qsizetype>(ReplyFrameLength(kind, Bytes(exchange.bytes)));
    m_leftover = exchange.bytes.mid(length);
    exchange.trailing = !m_leftover.isEmpty();
    exchange.bytes.truncate(length);
    Show(TraceDirection::Received, exchange.bytes);
    exchange.outcome = Exchange::Outcome::Reply;
    return exchange;
}

void RtuMaster::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    const QDeadlineTimer end(longest);
    QDeadlineTimer silence(quiet);
    while (m_line.IsOpen() && !end.hasExpired() && !silence.hasExpired() && !m_stopRequested()) {
        const Input input = TakeInput(m_line.Handle(), m_leftover, Slice(std::min(end, silence)));
        if (input == Input::Some) {
            silence.setRemainingTime(quiet);
            if (m_leftover.size() >= SerialLine::kInputLimit)
                Discard();
        } else if (input == Input::Gone && Gone()) {
            return;
        }
    }
    if (m_line.IsOpen())
        Discard();
}
