#include "reader/reading.h"

#include "language/translation.h"
#include "net/network_address.h"
#include "net/network_line.h"
#include "protocol/exchange_texts.h"
#include "protocol/query_kind.h"
#include "protocol/request_table.h"
#include "protocol/typed_text.h"

#include <algorithm>

namespace hq5n::reader {

using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;

// A late reply normally follows its request within a few hundred milliseconds of the timeout;
// the line must have been quiet this long after a failed reading before the next request goes out.
constexpr auto kSettleQuiet = 500ms;

// How often a station heard alone is listened to again: a poll at full speed loses a timeout's
// worth of readings a minute to it, and a device added to the bus meanwhile is found within it.
constexpr auto kListenAgain = 60s;

// The device or server a port name opens, as the operator's messages name it.
std::string PortPath(const std::string& portName, const DeviceAccess& devices) {
    return net::IsNetworkPortName(portName) ? std::string(Trimmed(portName)) : devices.name(portName);
}

// What is left until `end`, in whole milliseconds.
std::chrono::milliseconds Left(std::chrono::steady_clock::time_point end) {
    return std::max(
        0ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
}

// `said`, the same in the user's language, where the text is more than a fixed one.
void Fail(Reading& reading, ReadingError error, std::string_view text, std::optional<std::string> said = {}) {
    reading.error = error;
    reading.errorText = text;
    reading.errorSaid = said ? *said : language::Tr(text);
}

} // namespace

TransmitterReader::TransmitterReader(const ReaderSettings& settings, const DeviceAccess& devices,
                                     RtuMaster::Trace trace, RtuMaster::StopRequested stop)
    : m_portName(settings.port)
    , m_devicePath(PortPath(settings.port, devices))
    , m_speed(settings.speed)
    , m_timeout(settings.timeout)
    , m_master(net::PortOpener(devices.open), settings.horizon, std::move(trace), std::move(stop)) {}

Status TransmitterReader::Open() {
    if (const Status opened = m_master.Open(m_portName, m_speed); !opened)
        return Failure{opened.Error().kind, language::Tr(kPortOpenFailedText) + "\n" + opened.Reason()};
    return Done{};
}

bool TransmitterReader::Reopen() { return m_master.IsOpen() || m_master.Open(m_portName, m_speed); }

bool TransmitterReader::ListenDue(std::uint8_t station, Then then) const {
    if (m_master.Ledger().InCompany(station))
        return true;
    const auto& listened = m_listened[station];
    return then == Then::More && (!listened || std::chrono::steady_clock::now() - *listened >= kListenAgain);
}

Exchange TransmitterReader::Ask(const RequestFrame& frame, DecodeAs kind, std::chrono::milliseconds timeout,
                                bool shortLook, Then then, PortChange& change) {
    // Everything a reading does, the waits for quiet around its exchange included, fits in its
    // timeout: a run lasts no longer than its readings' timeouts and the port's open.
    m_end = std::chrono::steady_clock::now() + timeout;
    if (m_lost && Reopen()) {
        m_lost = false;
        change = PortChange::Regained;
    }
    // A request that got no answer may still get it: a request its reply could be taken for goes
    // out only after the line has been quiet a while, half the timeout at most. Requests to the
    // other stations of a bus need no such wait, so a station that does not answer costs its
    // timeout and no more.
    const RequestLedger::Unanswered asked = RequestLedger::Entry(frame, {});
    const std::uint8_t station = asked.station;
    if (m_master.IsOpen() && m_master.Ledger().Outstanding(station, asked.dataBytes))
        m_master.Settle(std::min(kSettleQuiet, timeout / 2), timeout / 2);

    const bool listen = ListenDue(station, then);
    const auto sent = std::chrono::steady_clock::now();
    const Exchange exchange = m_master.Transact(frame, kind, Left(m_end), listen);
    // A short look listens as long as it waits, too short to count as having heard the station alone.
    if (listen && !shortLook && exchange.outcome == Exchange::Outcome::Judged && exchange.responseTime)
        m_listened[station] = sent;
    switch (exchange.outcome) {
    case Exchange::Outcome::PortGone:
        if (!m_lost)
            change = PortChange::Lost;
        m_lost = true;
        m_master.Close();
        break;
    case Exchange::Outcome::Shared:
        SettleRest();
        break;
    case Exchange::Outcome::Judged:
        // Its reply, should it still come, waits for the next request it could be taken for.
        switch (exchange.verdict.status) {
        case ReplyStatus::Values:
        case ReplyStatus::Exception:
        case ReplyStatus::TwoDevices:
        case ReplyStatus::NoResponse:
        case ReplyStatus::Late:
        case ReplyStatus::NeedMore:
            break;
        default:
            SettleRest();
        }
        break;
    case Exchange::Outcome::Stopped:
    case Exchange::Outcome::SendFailed:
        break;
    }
    return exchange;
}

Reading TransmitterReader::Read(std::uint8_t station, QueryKind kind,
                                std::optional<std::chrono::milliseconds> wait, Then then) {
    Reading reading;
    reading.time = std::chrono::system_clock::now();
    reading.station = station;
    reading.kind = kind;
    const Exchange exchange = Ask(MakeRequest(kind, station), kind, wait.value_or(m_timeout),
                                  wait.has_value(), then, reading.portChange);
    switch (exchange.outcome) {
    case Exchange::Outcome::Stopped:
        reading.error = ReadingError::Stopped;
        return reading;
    case Exchange::Outcome::PortGone:
        Fail(reading, ReadingError::PortClosed, Words(ReadingError::PortClosed).text);
        return reading;
    case Exchange::Outcome::SendFailed:
        Fail(reading, ReadingError::PortFailed, Words(ReadingError::PortFailed).text);
        return reading;
    case Exchange::Outcome::Shared:
        Fail(reading, ReadingError::InUse, SharedLineText(exchange.intruder),
             language::Tr(kSharedLineFormat, {exchange.intruder}));
        return reading;
    case Exchange::Outcome::Judged:
        break;
    }
    reading.reply = exchange.verdict;
    reading.answeredBy = exchange.answeredBy;
    if (reading.reply.status == ReplyStatus::TwoDevices) {
        // Both value sets stay with it, for the technician to see which device is which.
        Fail(reading, ReadingError::TwoDevices, VerdictText(reading.reply),
             language::Tr(kTwoDevicesFormat, {std::to_string(reading.reply.station)}));
        for (const QuantitySet& answer : {reading.reply.values, reading.reply.secondValues})
            if (answer.count > 0)
                reading.answers.push_back(answer);
        reading.reply = {};
        return reading;
    }
    reading.lateFrom = exchange.lateFrom;
    reading.responseTime = exchange.responseTime;
    if (reading.reply.status == ReplyStatus::Values)
        return reading;
    Fail(reading, ErrorOf(reading.reply.status), VerdictText(reading.reply));
    if (reading.error != ReadingError::Exception)
        reading.reply = {}; // an exception's code stays with it
    return reading;
}

Exchange TransmitterReader::Forward(const RequestFrame& frame) {
    PortChange change = PortChange::None;
    return Ask(frame, std::nullopt, m_timeout, false, Then::More, change);
}

void TransmitterReader::SettleRest() {
    // What spoiled the reply may still be arriving: it goes before the next request does, within
    // what is left of this reading's time. A reply in doubt puts the line back in step by itself:
    // once it has come, what it answered is off the books.
    if (m_master.IsOpen())
        m_master.Settle(std::min<std::chrono::milliseconds>(kSettleQuiet, Left(m_end)), Left(m_end));
}

void TransmitterReader::Finish() {
    if (m_master.Ledger().AnyOutstanding())
        SettleRest();
    m_master.Close();
}

} // namespace hq5n::reader
