/*
 * Takes one reading at a time through RtuMaster: a request is completed for the station and
 * exchanged, and the outcome becomes a reply or an error with its text. m_lost carries a vanished
 * port from one Read to the next, which first tries to open it again. After a missing or damaged
 * reply the line is left to settle before Read returns.
 */
#include "cli/reading.h"

#include "dialog/link_texts.h"
#include "protocol/build_request.h"
#include "protocol/decode_reply.h"
#include "qt/link/open_failure.h"
#include "qt/link/port_name.h"
#include "qt/link/utf8_text.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// A late reply normally follows its request within a few hundred milliseconds of the timeout;
// the line must have been quiet this long after a failed reading before the next request goes out.
constexpr auto kSettleQuiet = 500ms;

void Fail(Reading& reading, ReadingError error, std::string_view text) {
    reading.error = error;
    reading.errorText = text;
}

} // namespace

TransmitterReader::TransmitterReader(const QueryOptions& options, RtuMaster::Trace trace,
                                     RtuMaster::StopRequested stop)
    : m_devicePath(::DevicePath(options.port))
    , m_at4800(options.baud == "4800BPS")
    , m_station(options.station)
    , m_timeout(options.timeoutMs)
    , m_master(std::move(trace), std::move(stop)) {}

// Empty on success; otherwise the general message and, on a second line, the reason.
QString TransmitterReader::Open() {
    if (m_master.Open(m_devicePath, m_at4800))
        return {};
    return Utf8Text(kPortOpenFailedText) + QLatin1Char('\n') + OpenFailureReason(m_devicePath);
}

bool TransmitterReader::Reopen() { return m_master.IsOpen() || m_master.Open(m_devicePath, m_at4800); }

Reading TransmitterReader::Read(int kind) {
    Reading reading;
    reading.time = std::chrono::system_clock::now();
    reading.kind = kind;
    if (m_lost && Reopen()) {
        m_lost = false;
        reading.portChange = PortChange::Regained;
    }

    // A copy, so that completing it for this station leaves the table as it was.
    RequestFrame request = g_RequestTable[static_cast<std::size_t>(kind)];
    CompleteRequest(request, m_station);
    const Exchange exchange = m_master.Transact(request, kind, m_timeout);
    const std::span<const std::uint8_t> bytes = exchange.bytes.View();
    switch (exchange.outcome) {
    case Exchange::Outcome::Stopped:
        reading.error = ReadingError::Stopped;
        return reading;
    case Exchange::Outcome::PortGone:
        // Only the reading that finds the port gone is marked Lost; later ones carry just the
        // error.
        if (!m_lost)
            reading.portChange = PortChange::Lost;
        m_lost = true;
        // Reopen takes an open line as good, so the dead one must be closed first.
        m_master.Close();
        Fail(reading, ReadingError::PortClosed, kPortNotOpenText);
        return reading;
    case Exchange::Outcome::SendFailed:
        Fail(reading, ReadingError::PortFailed, kSendFailedText);
        return reading;
    case Exchange::Outcome::NoReply:
        if (bytes.empty())
            Fail(reading, ReadingError::NoResponse, kNoResponseText);
        else
            Fail(reading, ReadingError::Incomplete, kIncompleteReplyText);
        break;
    case Exchange::Outcome::Reply:
        reading.reply = ParseReply(kind, bytes);
        // Trailing bytes spoil even a reply that parsed well, an exception included.
        if (exchange.trailing || reading.reply.status == ReplyStatus::Corrupt)
            Fail(reading, ReadingError::BadCrc, kCorruptReplyText);
        else if (reading.reply.status == ReplyStatus::Exception)
            Fail(reading, ReadingError::Exception, ExceptionText(reading.reply.exceptionCode));
        break;
    }
    // An exception is a whole answer: its reply is kept and nothing late is awaited.
    if (reading.error == ReadingError::Exception || reading.Succeeded())
        return reading;
    reading.reply = {};
    // With a timeout of 2000 ms this wants 500 ms of quiet within 2000 ms; with 200 ms, both are
    // 200 ms.
    m_master.Settle(std::min(kSettleQuiet, m_timeout), m_timeout);
    return reading;
}
