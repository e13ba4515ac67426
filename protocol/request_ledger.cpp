#include "protocol/request_ledger.h"
#include "protocol/modbus_codes.h"

#include <algorithm>

namespace hq5n::protocol {

RequestLedger::RequestLedger(std::chrono::milliseconds horizon)
    : m_horizon(horizon) {
    // A poll's ledger holds one request at a time; growing past that should not cost an allocation.
    m_entries.reserve(16);
}

RequestLedger::Unanswered RequestLedger::Entry(const RequestFrame& request, Clock::time_point time) {
    return {request[0], request[1], static_cast<std::uint8_t>(2 * (request[4] << 8 | request[5])), time};
}

std::vector<std::uint8_t> RequestLedger::OnTheLine(const RequestFrame& request) const {
    const std::span<const std::uint8_t> pdu = std::span(request).subspan(1, request.size() - 3);
    return Framed(m_framing, static_cast<std::uint16_t>(m_transaction + 1), request[0], pdu);
}

void RequestLedger::Sent(const RequestFrame& request, Clock::time_point time) {
    const auto forgotten = std::find_if(m_entries.begin(), m_entries.end(), [&](const Unanswered& entry) {
        return entry.sent + m_horizon >= time;
    });
    m_entries.erase(m_entries.begin(), forgotten);
    std::erase_if(m_answered, [&](const Unanswered& entry) { return entry.sent + m_horizon < time; });
    m_entries.push_back(Entry(request, time));
    m_entries.back().transaction = ++m_transaction;
    m_awaitedFrame = request;
    m_awaiting = true;
    m_inDoubt = false;
}

void RequestLedger::Forget(Framing framing) {
    m_framing = framing;
    m_entries.clear();
    m_answered.clear();
    m_company.reset();
    m_aloneRun.fill(0);
    m_awaiting = false;
    m_inDoubt = false;
}

void RequestLedger::TakeOwed(std::span<const Unanswered> owed, Clock::time_point now) {
    std::vector<Unanswered> earlier;
    for (const Unanswered& request : owed)
        if (request.sent <= now && request.sent + m_horizon >= now)
            earlier.push_back(request);
    m_entries.insert(m_entries.begin(), earlier.begin(), earlier.end());
}

bool RequestLedger::FromStation(const Unanswered& entry, std::uint8_t station) {
    // Transmitters answer address 0 with their own address.
    return entry.station == 0 || entry.station == station;
}

bool RequestLedger::Fits(const Unanswered& entry, const FrameFront& frame) const {
    if (m_framing == Framing::ModbusTcp && frame.transaction != entry.transaction)
        return false;
    if (!FromStation(entry, frame.station))
        return false;
    if (frame.pdu[0] == (entry.function | kExceptionBit))
        return true;
    return frame.pdu[0] == entry.function && frame.pdu[1] == entry.dataBytes;
}

bool RequestLedger::Shaped(const Unanswered& entry, std::uint8_t function, std::size_t dataBytes) {
    return IsException(function) ? function == (entry.function | kExceptionBit)
                                 : function == entry.function && dataBytes == entry.dataBytes;
}

bool RequestLedger::Expected(std::uint8_t function, std::size_t dataBytes) const {
    const auto shaped = [&](const Unanswered& entry) { return Shaped(entry, function, dataBytes); };
    return std::any_of(m_entries.begin(), m_entries.end(), shaped) ||
           std::any_of(m_answered.begin(), m_answered.end(), shaped);
}

void RequestLedger::Answered(const Unanswered& request) {
    // A later request of the same station and shape takes in every frame the earlier one could,
    // for longer: one of them is all the books need.
    const auto same = std::find_if(m_answered.begin(), m_answered.end(), [&](const Unanswered& entry) {
        return entry.station == request.station && entry.function == request.function &&
               entry.dataBytes == request.dataBytes;
    });
    if (same != m_answered.end())
        *same = request;
    else
        m_answered.push_back(request);
}

void RequestLedger::Settled(std::uint8_t station, std::vector<Unanswered>::iterator answered) {
    // Each transmitter answers in order, but only its own requests: what was asked of the other
    // stations of a bus is still owed. Station 0 is every transmitter's: two that answer it are
    // found by the answers themselves.
    const auto end = answered + 1;
    const auto kept = std::remove_if(m_entries.begin(), answered, [&](const Unanswered& entry) {
        return entry.station == station || entry.station == 0;
    });
    m_entries.erase(kept, end);
}

void RequestLedger::HeardTwice(std::uint8_t station) {
    m_company.set(station);
    m_aloneRun[station] = 0;
}

bool RequestLedger::HeardAlone(std::uint8_t station) {
    if (!m_company[station])
        return true;
    if (++m_aloneRun[station] < kAloneToClear)
        return false;
    m_company.reset(station);
    m_aloneRun[station] = 0;
    return true;
}

bool RequestLedger::Outstanding(std::uint8_t station, std::size_t dataBytes) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Unanswered& entry) {
        return (station == 0 || FromStation(entry, station)) && entry.dataBytes == dataBytes;
    });
}

FrameClaim RequestLedger::Claim(std::span<const std::uint8_t> received) {
    using Kind = FrameClaim::Kind;
    const FrameClaim corrupt = {Kind::Corrupt, received.size()};
    const FrameFront frame = FrontFrame(m_framing, received);
    if (frame.state == FrameFront::State::Foreign)
        return corrupt;
    if (frame.pdu.empty())
        return {Kind::NeedMore, 0};
    // The frame's own function code and byte count say how long it is. One that nobody asked
    // for fails here, without waiting for a length it merely claims.
    const std::uint8_t function = frame.pdu[0];
    if (IsException(function)) {
        if (!Expected(function, 0))
            return corrupt;
    } else {
        if (frame.pdu.size() < 2) {
            if (frame.state != FrameFront::State::Partial)
                return corrupt;
            const auto asked = [&](const Unanswered& entry) { return entry.function == function; };
            return std::any_of(m_entries.begin(), m_entries.end(), asked) ||
                           std::any_of(m_answered.begin(), m_answered.end(), asked)
                       ? FrameClaim{Kind::NeedMore, 0}
                       : corrupt;
        }
        if (!Expected(function, frame.pdu[1]))
            return corrupt;
    }
    if (frame.state == FrameFront::State::Partial)
        return {Kind::NeedMore, 0};
    // A wrong CRC, or a Modbus TCP header whose length the reply's own byte count belies.
    if (frame.state == FrameFront::State::Spoiled || frame.pdu.size() != ReplyPduLength(frame.pdu))
        return corrupt;

    const std::size_t length = frame.size;
    const auto earlier = m_entries.begin() + static_cast<std::ptrdiff_t>(Earlier());
    const auto answered =
        std::find_if(m_entries.begin(), earlier, [&](const Unanswered& entry) { return Fits(entry, frame); });
    if (answered != earlier) {
        if (m_awaiting && Fits(m_entries.back(), frame))
            m_inDoubt = true;
        Settled(frame.station, answered);
        return {Kind::Late, length, 0, frame.station};
    }
    if (m_awaiting && Fits(m_entries.back(), frame)) {
        // Everything sent to its station before it has been answered or was never heard. A frame
        // that an answered request of the same station and shape could have had again is taken for
        // the awaited reply: a standing second device is heard by the exchanges listened out to
        // their end.
        Answered(m_entries.back());
        Settled(frame.station, m_entries.end() - 1);
        m_awaiting = false;
        return {Kind::Answer, length, 0, frame.station};
    }
    const auto again = std::find_if(m_answered.begin(), m_answered.end(),
                                    [&](const Unanswered& entry) { return Fits(entry, frame); });
    if (again != m_answered.end()) {
        HeardTwice(again->station);
        return {Kind::SecondAnswer, length, again->station, frame.station};
    }
    // A numbered frame of a transaction past the books is an earlier request's, whatever it holds.
    if (m_framing == Framing::ModbusTcp && frame.transaction != m_transaction)
        return {Kind::Late, length, 0, frame.station};
    if (!m_awaiting)
        return {Kind::Corrupt, length};
    Unanswered anyStation = m_entries.back();
    anyStation.station = 0;
    return {Fits(anyStation, frame) ? Kind::OtherStation : Kind::Corrupt, length, 0, frame.station};
}

std::vector<std::uint8_t> RequestLedger::TakeLate(std::span<const std::uint8_t> received) {
    m_awaiting = false;
    std::vector<std::uint8_t> from;
    while (!received.empty()) {
        const FrameClaim claim = Claim(received);
        if (claim.kind == FrameClaim::Kind::Late)
            from.push_back(claim.from);
        else if (claim.kind != FrameClaim::Kind::SecondAnswer)
            break;
        received = received.subspan(claim.length);
    }
    return from;
}

} // namespace hq5n::protocol
