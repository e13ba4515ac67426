/*
 * Answers each Modbus TCP request from the reader's line or, when no frame is planned for it, at
 * once. Turn and Until poll the server, take waiting requests one by one and hand them to Serve,
 * which forwards on the line, answers the client and counts the result by station. Json and
 * Summary report those counts beside the server's own tallies by client. The stop function is
 * asked between requests, so a stop request ends both loops early.
 */
#include "serve/serving.h"

#include "language/translation.h"
#include "protocol/mbap_request.h"
#include "protocol/modbus_codes.h"
#include "serve/forwarding.h"

namespace hq5n::serve {

using language::Tr;
using language::Translatable;

using Clock = std::chrono::steady_clock;

void Serving::Serve(const MbapServer::Request& request) {
    const protocol::Forwarding forwarding = protocol::PlanForwarding(request.unit, request.pdu);
    if (!forwarding.frame) {
        m_server.Answer(request, forwarding.answer);
        return;
    }
    // Counted from here on, so requests answered without the line leave no station entry. The
    // entry is made at zero on a station's first request.
    StationTally& tally = m_stations[request.unit];
    ++tally.requests;
    const reader::Exchange exchange = m_reader.Forward(*forwarding.frame);
    // A stopped exchange sends no answer and raises neither counter, so requests can exceed
    // answered plus unanswered by one.
    if (exchange.outcome == reader::Exchange::Outcome::Stopped)
        return;
    const std::vector<std::uint8_t> answer = AnswerOf(request.pdu[0], exchange);
    // The code in answer[1] is read only if answer[0] marks an exception. A transmitter's own
    // exception counts as answered.
    const bool gateway = protocol::IsException(answer[0]) && protocol::GatewayException(answer[1]);
    ++(gateway ? tally.unanswered : tally.answered);
    m_server.Answer(request, answer);
}

void Serving::Turn() {
    m_server.Poll(Clock::now(), m_stop);
    // The count is taken once, so requests that queue up during the loop cannot hold up the poll's
    // next reading.
    for (std::size_t n = m_server.Waiting(); n > 0 && !m_stop(); --n)
        if (const auto request = m_server.Next())
            Serve(*request);
}

void Serving::Until(Clock::time_point until) {
    while (!m_stop()) {
        m_server.Poll(until, m_stop);
        // The time is checked only when nobody waits, so requests already queued are served even
        // past `until`.
        if (const auto request = m_server.Next())
            Serve(*request);
        else if (Clock::now() >= until)
            return;
    }
}

std::string Serving::Json() const {
    std::string json = "{\"clients\":{";
    // A '{' at the end means that no entry has been written yet, so only later entries get a
    // comma.
    for (const auto& [peer, tally] : m_server.Tallies())
        json += (json.back() == '{' ? "\"" : ",\"") + peer +
                "\":{\"connections\":" + std::to_string(tally.connections) +
                ",\"requests\":" + std::to_string(tally.requests) +
                ",\"busy\":" + std::to_string(tally.busy) + ",\"closed\":" + std::to_string(tally.closed) +
                "}";
    json += "},\"stations\":{";
    for (const auto& [station, tally] : m_stations)
        json += (json.back() == '{' ? "\"" : ",\"") + std::to_string(station) +
                "\":{\"requests\":" + std::to_string(tally.requests) +
                ",\"answered\":" + std::to_string(tally.answered) +
                ",\"unanswered\":" + std::to_string(tally.unanswered) + "}";
    return json + "}}";
}

std::vector<std::string> Serving::Summary() const {
    const auto count = [](int n, std::string_view one, std::string_view many) {
        // Zero takes the plural, as in "0 requests".
        return n == 1 ? Tr(one, {"1"}) : Tr(many, {std::to_string(n)});
    };
    const auto connections = [&](int n) {
        return count(n, Translatable("{1} connection"), Translatable("{1} connections"));
    };
    const auto requests = [&](int n) {
        return count(n, Translatable("{1} request"), Translatable("{1} requests"));
    };
    std::vector<std::string> lines;
    for (const auto& [peer, tally] : m_server.Tallies())
        lines.push_back(Tr("Modbus TCP client {1}: {2}, {3}, {4} answered busy, {5} closed by the server",
                           {peer, connections(tally.connections), requests(tally.requests),
                            std::to_string(tally.busy), std::to_string(tally.closed)}));
    for (const auto& [station, tally] : m_stations)
        lines.push_back(
            Tr("Modbus TCP station {1}: {2} forwarded, {3} answered, {4} without a reply that could be "
               "passed on",
               {std::to_string(station), requests(tally.requests), std::to_string(tally.answered),
                std::to_string(tally.unanswered)}));
    return lines;
}

} // namespace hq5n::serve
