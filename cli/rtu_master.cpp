#include "cli/rtu_master.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <span>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace hq5n::cli {

using namespace hq5n::protocol;
using namespace hq5n::posix;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop request: Ctrl-C ends a reply wait well within 100 ms.
constexpr auto kStopCheck = 50ms;

// What is left until `deadline`, in whole milliseconds rounded up, so that a wait never ends early.
std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The milliseconds a wait may take towards `deadline` before it looks at the stop request again.
int Slice(Clock::time_point deadline) {
    return static_cast<int>(std::min(Left(deadline), kStopCheck).count());
}

enum class Input { Some, None, Gone };

// Waits up to `timeoutMs` for input and appends what came to `bytes`, which never grows past the
// input limit: beyond it, bytes wait in the driver until the next request throws them away.
Input TakeInput(int fd, LineBytes& bytes, int timeoutMs) {
    if (bytes.Full())
        return Input::None;
    pollfd ready = {fd, POLLIN, 0};
    const int events = ::poll(&ready, 1, timeoutMs);
    if (events <= 0)
        return events < 0 && errno != EINTR ? Input::Gone : Input::None;
    const ssize_t got = ::read(fd, bytes.data.data() + bytes.size, bytes.data.size() - bytes.size);
    if (got > 0) {
        bytes.size += static_cast<std::size_t>(got);
        return Input::Some;
    }
    // A hung-up device reads as the end of the file or as an I/O error.
    return got < 0 && (errno == EAGAIN || errno == EINTR) ? Input::None : Input::Gone;
}

// The whole frame within a second, or nothing of it left to go out later, glued to the next one.
bool WriteFrame(int fd, const RequestFrame& frame) {
    const auto deadline = Clock::now() + kWriteTimeout;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::write(fd, frame.data() + sent, frame.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const auto left = Left(deadline);
        pollfd room = {fd, POLLOUT, 0};
        if (left == 0ms || ::poll(&room, 1, static_cast<int>(left.count())) <= 0)
            break;
    }
    if (sent == frame.size())
        return true;
    tcflush(fd, TCOFLUSH);
    return false;
}

} // namespace

RtuMaster::RtuMaster(std::chrono::milliseconds horizon, Trace trace, StopRequested stopRequested)
    : m_ledger(horizon)
    , m_trace(std::move(trace))
    , m_stopRequested(std::move(stopRequested)) {}

bool RtuMaster::Open(const std::string& path, LineSpeed speed) { return m_line.Open(path, speed); }

void RtuMaster::TraceBytes(TraceDirection direction, std::span<const std::uint8_t> bytes) {
    if (m_trace)
        m_trace(direction, bytes);
}

void RtuMaster::Discard() {
    // Read rather than flushed unseen: late replies among them take their requests off the books.
    while (TakeInput(m_line.Handle(), m_leftover, 0) == Input::Some && !m_leftover.Full()) {
    }
    tcflush(m_line.Handle(), TCIFLUSH);
    if (m_leftover.Empty())
        return;
    m_ledger.TakeLate(m_leftover.View());
    TraceBytes(TraceDirection::Discarded, m_leftover.View());
    m_leftover.size = 0;
}

bool RtuMaster::Gone() {
    if (!m_line.CloseIfGone())
        return false;
    m_leftover.size = 0;
    return true;
}

Exchange RtuMaster::Transact(const RequestFrame& frame, QueryKind kind, std::chrono::milliseconds timeout) {
    Exchange exchange;
    // A device that went away fails the write or the wait below; no need to ask it beforehand.
    if (!m_line.IsOpen()) {
        exchange.outcome = Exchange::Outcome::PortGone;
        return exchange;
    }
    if (!std::exchange(m_drained, false))
        Discard();
    TraceBytes(TraceDirection::Sent, frame);
    // A frame that did not go out whole is never answered: what was left of it was thrown away.
    if (!WriteFrame(m_line.Handle(), frame)) {
        exchange.outcome = Gone() ? Exchange::Outcome::PortGone : Exchange::Outcome::SendFailed;
        return exchange;
    }
    m_ledger.Sent(frame, Clock::now());
    const auto deadline = Clock::now() + timeout;
    LineBytes bytes;
    for (;;) {
        const bool final = Clock::now() >= deadline;
        exchange.verdict = JudgeReply(m_ledger, kind, bytes.View(), final);
        // Replies to earlier requests are off the books now and must not be judged again.
        if (const std::size_t late = exchange.verdict.lateBytes; late > 0) {
            TraceBytes(TraceDirection::Discarded, bytes.View().first(late));
            std::copy(bytes.data.begin() + static_cast<std::ptrdiff_t>(late),
                      bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size), bytes.data.begin());
            bytes.size -= late;
        }
        if (exchange.verdict.status != ReplyStatus::NeedMore) {
            if (!bytes.Empty())
                TraceBytes(TraceDirection::Received, bytes.View());
            return exchange;
        }
        if (m_stopRequested()) {
            exchange.outcome = Exchange::Outcome::Stopped;
            return exchange;
        }
        if (TakeInput(m_line.Handle(), bytes, Slice(deadline)) == Input::Gone && Gone()) {
            exchange.outcome = Exchange::Outcome::PortGone;
            return exchange;
        }
    }
}

void RtuMaster::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    const auto end = Clock::now() + longest;
    auto silence = Clock::now() + quiet;
    while (m_line.IsOpen() && Clock::now() < std::min(end, silence) && !m_stopRequested()) {
        const Input input = TakeInput(m_line.Handle(), m_leftover, Slice(std::min(end, silence)));
        if (input == Input::Some) {
            silence = Clock::now() + quiet;
            if (m_leftover.Full())
                Discard();
        } else if (input == Input::Gone && Gone()) {
            return;
        }
    }
    if (m_line.IsOpen())
        Discard();
}

void RtuMaster::Idle(Clock::time_point until) {
    // Only a line watched and found silent up to the end counts as drained: an idle wait too short
    // to look leaves the emptying to the next request.
    bool silent = false;
    while (Clock::now() < until && !m_stopRequested()) {
        silent = false;
        if (!m_line.IsOpen()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Slice(until)));
            continue;
        }
        const Input input = TakeInput(m_line.Handle(), m_leftover, Slice(until));
        if (input == Input::Gone)
            Gone();
        else if (m_leftover.Full())
            Discard();
        else
            silent = input == Input::None;
    }
    m_drained = silent && m_line.IsOpen() && m_leftover.Empty();
}

} // namespace hq5n::cli
