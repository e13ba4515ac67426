#include "cli/reading.h"

#include "link/link_state.h"
#include "protocol/build_request.h"
#include "protocol/decode_reply.h"
#include "protocol/protocol_state.h"
#include "protocol/query_kind.h"

TransmitterReader::TransmitterReader(int station, std::chrono::milliseconds timeout)
    : m_station(station)
    , m_timeout(timeout) {}

QString TransmitterReader::Open() {
    m_notices.latest.clear();
    return m_link.OpenPort() == 1 ? QString() : m_notices.latest;
}

Reading TransmitterReader::Read(int kind) {
    Reading reading{QDateTime::currentDateTimeUtc(), kind, {}, {}};
    m_notices.latest.clear();
    g_nStation = m_station;
    g_nQueryKind = kind;
    const int sent = m_link.SendFrame(BuildRequest(), 8);
    int n = 0;
    if (sent == 8) {
        m_link.WaitForReply(kind, m_timeout);
        n = m_link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    }
    g_bIdle = 1; // one query at a time, so nothing else waits on the reply
    if (n <= 0) {
        reading.error = m_notices.latest;
        return reading;
    }
    const ReplyOutcome outcome = DecodeReply(kind, g_ReplyBuffer.data(), n);
    if (!outcome.IsDataReply()) {
        reading.error = Utf8Text(outcome.errorText);
        return reading;
    }
    for (int k = 0; k < QK_ALL; ++k)
        if (kind == QK_ALL || kind == k)
            reading.values.emplace_back(k, ValueText(k));
    return reading;
}
