#include "reader/rtu_master.h"

#include "line/owed_requests.h"
#include "protocol/frame_spacing.h"
#include "protocol/modbus_codes.h"
#include "protocol/reply_frame.h"
#include "protocol/time_left.h"

#include <algorithm>
#include <span>
#include <thread>
#include <utility>

namespace hq5n::reader {

using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The least a reply is listened after for a second device's answer to the same request: with
// the reading itself, still within a gateway's round of a second.
constexpr auto kShortestListen = 800ms;

// Modbus RTU's longest frame, in bytes.
constexpr long long kLongestFrame = 256;

// How often a wait looks at the stop request: Ctrl-C ends a reply wait well within 100 ms.
constexpr auto kStopCheck = 50ms;
// Between rounds nothing is under way, so a stop may take a quarter of a second there: a poll every
// second then wakes 4 times between its rounds where it woke 20, which cost it more CPU than its
// readings. (A stop signal cuts a wait on a POSIX line short anyway.)
constexpr auto kIdleStopCheck = 250ms;

// The milliseconds a wait may take towards `deadline` before it looks at the stop request again.
int Slice(Clock::time_point deadline, std::chrono::milliseconds check = kStopCheck) {
    return std::min(MillisecondsLeft(deadline), static_cast<int>(check.count()));
}

} // namespace

RtuMaster::RtuMaster(line::Opener openPort, std::chrono::milliseconds horizon, Trace trace,
                     StopRequested stopRequested)
    : m_openPort(std::move(openPort))
    , m_ledger(horizon)
    , m_trace(std::move(trace))
    , m_stopRequested(std::move(stopRequested)) {}

Status RtuMaster::Open(const std::string& portName, LineSpeed speed) {
    Close();
    line::Opened opened = m_openPort(portName, speed);
    if (!opened)
        return opened.Error();
    m_line = std::move(*opened);
    m_speed = speed;
    // What was asked on this line before, by us or by the program before us, may still be answered.
    m_ledger.Forget(m_line->LineFraming());
    line::TakeOwedRequests(line::RecordName(*m_line, m_speed), m_ledger);
    return Done{};
}

void RtuMaster::Close() {
    if (!m_line)
        return;
    m_line->Close();
    line::LeaveOwedRequests(line::RecordName(*m_line, m_speed), m_ledger);
    m_line.reset();
}

void RtuMaster::TraceBytes(TraceDirection direction, std::span<const std::uint8_t> bytes) {
    if (m_trace)
        m_trace(direction, bytes);
}

void RtuMaster::Discard() {
    // The silence before a request is watched, not slept: a byte that comes meanwhile starts it
    // again. What came is read rather than flushed unseen (late replies among it take their
    // requests off the books, a second device's answer is heard), and once something has come,
    // on until the line falls silent, so that no frame under way is cut in two and its tail taken
    // into the next request's wait.
    const auto gap = std::chrono::duration_cast<Clock::duration>(CharacterTime(m_speed) * 7 / 2);
    const auto silence = std::chrono::duration_cast<Clock::duration>(FrameSilence(m_speed));
    while (!m_leftover.Full()) {
        const auto quietAt = m_lastInput + (m_leftover.Empty() ? gap : silence);
        const auto wait = std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(quietAt - Clock::now()).count());
        if (m_line->Take(m_leftover, static_cast<int>(wait)) != LineInput::Some)
            break;
        m_lastInput = Clock::now();
    }
    // Only what is past the input limit is flushed unseen: a reply that arrives after the last look
    // is judged in the next wait, where it is late, not lost with its request left on the books.
    if (m_leftover.Full())
        m_line->FlushInput();
    if (m_leftover.Empty())
        return;
    const std::vector<std::uint8_t> late = m_ledger.TakeLate(m_leftover.View());
    m_lateFound.insert(m_lateFound.end(), late.begin(), late.end());
    TraceBytes(TraceDirection::Discarded, m_leftover.View());
    m_leftover.Clear();
}

bool RtuMaster::Gone() {
    if (!m_line->CloseIfGone())
        return false;
    line::LeaveOwedRequests(line::RecordName(*m_line, m_speed), m_ledger);
    m_line.reset();
    m_leftover.Clear();
    return true;
}

void RtuMaster::ListenOut(Exchange& exchange, DecodeAs kind, std::span<const std::uint8_t> answer,
                          Clock::time_point deadline) {
    LineBytes after;
    for (;;) {
        const bool final = Clock::now() >= deadline;
        const Aftermath next = JudgeAftermath(m_ledger, kind, answer, after.View(), final, exchange.verdict);
        if (next.kind == Aftermath::Kind::Second) {
            TraceBytes(TraceDirection::Received, after.View());
            return;
        }
        if (next.length > 0) {
            TraceBytes(TraceDirection::Discarded, after.View().first(next.length));
            after.DropFront(next.length);
            continue;
        }
        if (final)
            return;
        if (m_stopRequested()) {
            exchange.outcome = Exchange::Outcome::Stopped;
            return;
        }
        const LineInput input = m_line->Take(after, Slice(deadline));
        if (input == LineInput::Some)
            m_lastInput = Clock::now();
        if (input == LineInput::Gone && Gone()) {
            exchange.outcome = Exchange::Outcome::PortGone;
            return;
        }
    }
}

Exchange RtuMaster::Transact(const RequestFrame& frame, DecodeAs kind, std::chrono::milliseconds timeout,
                             bool listen) {
    Exchange exchange;
    // A device that went away fails the write or the wait below; no need to ask it beforehand.
    if (!IsOpen()) {
        exchange.outcome = Exchange::Outcome::PortGone;
        return exchange;
    }
    // A program that had the device before us and has it still would take our request's reply,
    // or answer it with its own traffic: it is not written to.
    if (exchange.intruder = m_line->EarlierHolder(); !exchange.intruder.empty()) {
        exchange.outcome = Exchange::Outcome::Shared;
        return exchange;
    }
    if (!std::exchange(m_drained, false))
        Discard();
    const std::vector<std::uint8_t> request = m_ledger.OnTheLine(frame);
    TraceBytes(TraceDirection::Sent, request);
    // On record before it goes out: a run killed during the wait, or crashed, leaves its request for
    // the next program on the line, whose wait its reply may fall into.
    line::LeaveOwedRequests(line::RecordName(*m_line, m_speed), m_ledger,
                            RequestLedger::Entry(frame, Clock::now()));
    // A frame that did not go out whole is never answered: what was left of it was thrown away.
    if (!m_line->WriteFrame(request)) {
        if (!Gone())
            line::LeaveOwedRequests(line::RecordName(*m_line, m_speed), m_ledger);
        exchange.outcome = m_line ? Exchange::Outcome::SendFailed : Exchange::Outcome::PortGone;
        return exchange;
    }
    const auto written = Clock::now();
    m_ledger.Sent(frame, written);
    exchange = Exchanged(frame, kind, written, timeout, listen);
    if (m_line)
        line::LeaveOwedRequests(line::RecordName(*m_line, m_speed), m_ledger);
    return exchange;
}

Exchange RtuMaster::Exchanged(const RequestFrame& frame, DecodeAs kind, Clock::time_point written,
                              std::chrono::milliseconds timeout, bool listen) {
    Exchange exchange;
    exchange.lateFrom = std::exchange(m_lateFound, {});
    // The write returned once the driver had the frame, which is on the wire for its character
    // times from then (a virtual line that hands it over at once is taken as a wire all the same:
    // the transmitter behind it is on one). A gateway's line is at a speed not known here: its
    // answer is timed from the request's going out.
    const auto requestEnd =
        written + (m_ledger.LineFraming() == Framing::Rtu
                       ? std::chrono::duration_cast<Clock::duration>(CharacterTime(m_speed) *
                                                                     static_cast<long long>(frame.size()))
                       : Clock::duration::zero());
    const auto deadline = written + timeout;
    auto lastByte = written;
    LineBytes bytes;
    // A frame under way when the wait ends is read to its end, where the line falls silent, as
    // far as the longest frame could reach: cut there, it would spoil this reading and the next.
    const auto silence = std::chrono::duration_cast<Clock::duration>(FrameSilence(m_speed));
    const auto latest = deadline + silence +
                        std::chrono::duration_cast<Clock::duration>(CharacterTime(m_speed) * kLongestFrame);
    const auto waitEnds = [&] {
        return bytes.Empty() ? deadline : std::clamp(lastByte + silence, deadline, latest);
    };
    for (;;) {
        const bool final = Clock::now() >= waitEnds();
        exchange.verdict = JudgeReply(m_ledger, kind, bytes.View(), final);
        // Our echo and replies to earlier requests are off the books now and must not be judged again.
        const std::size_t echo = exchange.verdict.echoBytes;
        const std::size_t inFront = exchange.verdict.strayInFront;
        const std::size_t late = exchange.verdict.lateBytes;
        if (echo > 0)
            TraceBytes(TraceDirection::Echo, bytes.View().first(echo));
        if (inFront + late > 0)
            TraceBytes(TraceDirection::Discarded, bytes.View().subspan(echo, inFront + late));
        if (late > 0)
            exchange.lateFrom.push_back(
                FrontFrame(m_ledger.LineFraming(), bytes.View().subspan(echo + inFront)).station);
        if (echo + inFront + late > 0)
            bytes.DropFront(echo + inFront + late);
        const ReplyStatus status = exchange.verdict.status;
        if (const std::size_t noise = NoiseInFront(exchange.verdict, bytes.frameStarts); noise > 0) {
            TraceBytes(TraceDirection::Discarded, bytes.View().first(noise));
            bytes.DropFront(noise);
            continue;
        }
        // A stray byte or two may be followed, after a silence, by the reply itself.
        const bool strayBytes =
            status == ReplyStatus::Corrupt && bytes.size < kExceptionFrameLength && !final;
        if (status != ReplyStatus::NeedMore && !strayBytes) {
            const std::size_t stray = exchange.verdict.strayBytes;
            if (bytes.size > stray)
                TraceBytes(TraceDirection::Received, bytes.View().first(bytes.size - stray));
            if (stray > 0) {
                TraceBytes(TraceDirection::Discarded, bytes.View().last(stray));
                bytes.size -= stray;
            }
            if (exchange.verdict.status == ReplyStatus::Values ||
                exchange.verdict.status == ReplyStatus::Exception) {
                exchange.answeredBy = exchange.verdict.from;
                const auto answer = bytes.View().first(exchange.verdict.answerBytes);
                const auto pdu = FrontFrame(m_ledger.LineFraming(), answer).pdu;
                exchange.replyPdu.assign(pdu.begin(), pdu.end());
                // A gateway's word that nothing answered it is no station's answer: it has no
                // response time, and no second device could answer it as well.
                const bool gatewaysOwn = exchange.verdict.status == ReplyStatus::Exception &&
                                         GatewayException(exchange.verdict.exceptionCode);
                if (!gatewaysOwn)
                    exchange.responseTime = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::max(lastByte - requestEnd, Clock::duration(0)));
                if (listen && !final && !gatewaysOwn) {
                    // A second device of its kind answers about as fast: as long again as this one
                    // took four times over, 800 ms at least, within the timeout.
                    const auto took = lastByte - written;
                    ListenOut(
                        exchange, kind, bytes.View(),
                        std::min(deadline, lastByte + std::max<Clock::duration>(kShortestListen, 4 * took)));
                    if (exchange.outcome != Exchange::Outcome::Judged)
                        return exchange;
                }
            } else if (exchange.verdict.status == ReplyStatus::OtherStation ||
                       exchange.verdict.status == ReplyStatus::TwoDevices) {
                // Two answers glued together come from the address both devices share, as a second
                // answer heard after the first does.
                exchange.answeredBy = exchange.verdict.from;
            }
            // Since the last exchange ended: a program that came and went before this request may
            // have left its reply on the way.
            exchange.intruder = m_line->Intruder();
            if (!exchange.intruder.empty()) {
                exchange.outcome = Exchange::Outcome::Shared;
                exchange.verdict = {};
            }
            return exchange;
        }
        if (m_stopRequested()) {
            exchange.outcome = Exchange::Outcome::Stopped;
            return exchange;
        }
        const LineInput input = m_line->Take(bytes, Slice(waitEnds()));
        if (input == LineInput::Some)
            lastByte = m_lastInput = Clock::now();
        if (input == LineInput::Gone && Gone()) {
            exchange.outcome = Exchange::Outcome::PortGone;
            return exchange;
        }
    }
}

void RtuMaster::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    const auto end = Clock::now() + longest;
    auto silence = Clock::now() + quiet;
    while (IsOpen() && Clock::now() < std::min(end, silence) && !m_stopRequested()) {
        const LineInput input = m_line->Take(m_leftover, Slice(std::min(end, silence)));
        if (input == LineInput::Some) {
            m_lastInput = Clock::now();
            silence = m_lastInput + quiet;
            if (m_leftover.Full())
                Discard();
        } else if (input == LineInput::Gone && Gone()) {
            return;
        }
    }
    if (IsOpen())
        Discard();
}

void RtuMaster::Idle(Clock::time_point until) {
    // Only a line watched and found silent up to the end counts as drained: an idle wait too short
    // to look leaves the emptying to the next request.
    bool silent = false;
    while (Clock::now() < until && !m_stopRequested()) {
        silent = false;
        if (!IsOpen()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Slice(until, kIdleStopCheck)));
            continue;
        }
        const LineInput input = m_line->Take(m_leftover, Slice(until, kIdleStopCheck));
        if (input == LineInput::Some)
            m_lastInput = Clock::now();
        if (input == LineInput::Gone)
            Gone();
        else if (m_leftover.Full())
            Discard();
        else
            silent = input == LineInput::None;
    }
    m_drained = silent && IsOpen() && m_leftover.Empty();
}

} // namespace hq5n::reader
