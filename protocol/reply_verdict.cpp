#include "protocol/reply_verdict.h"
#include "protocol/modbus_codes.h"

#include "protocol/quantities.h"
#include "protocol/request_table.h"

#include <algorithm>
#include <bit>

namespace hq5n::protocol {

namespace {

std::uint32_t BigEndian32(const std::uint8_t* d) {
    return std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
}

Value ValueAt(Encoding encoding, const std::uint8_t* d) {
    switch (encoding) {
    case Encoding::Real:
        return std::bit_cast<float>(BigEndian32(d));
    case Encoding::CountThousandths:
        return Thousandths{BigEndian32(d)};
    case Encoding::Count:
        return Count{BigEndian32(d)};
    case Encoding::UnitCode:
        return UnitCode{d[0]};
    case Encoding::Block: // never one value; Decode splits it
        break;
    }
    return {};
}

void DecodeValues(QuantitySet& values, DecodeAs as, std::span<const std::uint8_t> pdu) {
    if (!as)
        return;
    const QueryKind kind = *as;
    const std::uint8_t* data = pdu.data() + 2; // after the function code and byte count
    for (const QueryKind k : kSingleValueKinds) {
        if (kind == QK_ALL)
            values.items[values.count++] = {k, ValueAt(Facts(k).encoding, data + StartAddress(k))};
        else if (kind == k)
            values.items[values.count++] = {k, ValueAt(Facts(k).encoding, data)};
    }
}

// The awaited reply, whose shape the ledger has checked against the request.
void Decode(ReplyVerdict& verdict, DecodeAs kind, const FrameFront& frame) {
    verdict.answerBytes = frame.size;
    verdict.from = frame.station;
    if (IsException(frame.pdu[0])) {
        verdict.status = ReplyStatus::Exception;
        verdict.exceptionCode = frame.pdu[1];
        return;
    }
    verdict.status = ReplyStatus::Values;
    DecodeValues(verdict.values, kind, frame.pdu);
}

// Bytes on a serial line that begin as `answer` began, station, function and byte count, but make
// no whole frame: a second device's answer spoiled on the line, most often by colliding with the
// first. Numbered frames come whole or not at all.
bool SpoiledSecond(Framing framing, std::span<const std::uint8_t> answer,
                   std::span<const std::uint8_t> after) {
    return framing == Framing::Rtu && after.size() >= 3 &&
           std::equal(answer.begin(), answer.begin() + 3, after.begin());
}

// Half-duplex RS-485 adapters whose receiver stays on hand back every byte we send before the
// reply. Three leading bytes tell an echo from a reply: a reply's third byte is its byte count,
// never 0, where our request has the high byte of a start address below 256.
constexpr std::size_t kEchoTold = 3;

enum class Echo {
    None,    // the bytes are no echo of ours
    Whole,   // our request, byte for byte
    Partial, // so far, the start of our request
    Broken,  // our request, then bytes that are not
};

Echo EchoAt(std::span<const std::uint8_t> request, std::span<const std::uint8_t> received) {
    if (request.empty() || received.empty())
        return Echo::None;
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(request.begin(), request.end(), received.begin(), received.end()).first -
        request.begin());
    if (same == request.size())
        return Echo::Whole;
    if (same == received.size())
        return Echo::Partial;
    return same >= kEchoTold ? Echo::Broken : Echo::None;
}

// A byte no answer to `station` could begin with: neither a slave's address nor the station asked.
bool StrayByte(std::uint8_t byte, std::uint8_t station) { return byte != station && !IsSlaveAddress(byte); }

// A frame of our request's length that differs from it in a byte or two is our echo hit by noise
// or by another sender, not a reply gone bad.
bool NearEcho(std::span<const std::uint8_t> request, std::span<const std::uint8_t> received) {
    if (request.empty() || received.size() < request.size())
        return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < request.size(); ++i)
        differing += request[i] != received[i] ? 1 : 0;
    return differing <= 2;
}

} // namespace

Aftermath JudgeAftermath(RequestLedger& ledger, DecodeAs kind, std::span<const std::uint8_t> answer,
                         std::span<const std::uint8_t> after, bool final, ReplyVerdict& verdict) {
    using Kind = Aftermath::Kind;
    if (after.empty()) {
        if (!final)
            return {Kind::NeedMore, 0};
        if (!ledger.HeardAlone(verdict.station))
            verdict.status = ReplyStatus::TwoDevices;
        return {Kind::Quiet, 0};
    }
    const FrameClaim claim = ledger.Claim(after);
    switch (claim.kind) {
    case FrameClaim::Kind::Late:
        return {Kind::Quiet, claim.length};
    case FrameClaim::Kind::SecondAnswer: {
        // Another station's company is the ledger's to remember; this reading is not spoiled by it.
        if (claim.station != verdict.station)
            return {Kind::Quiet, claim.length};
        verdict.status = ReplyStatus::TwoDevices;
        const std::span<const std::uint8_t> first = FrontFrame(ledger.LineFraming(), answer).pdu;
        const std::span<const std::uint8_t> second = FrontFrame(ledger.LineFraming(), after).pdu;
        // Of the awaited shape: the same function and byte count.
        if (!IsException(second[0]) && std::equal(first.begin(), first.begin() + 2, second.begin()))
            DecodeValues(verdict.secondValues, kind, second);
        return {Kind::Second, claim.length};
    }
    case FrameClaim::Kind::NeedMore:
        if (!final)
            return {Kind::NeedMore, 0};
        break;
    case FrameClaim::Kind::Answer:
    case FrameClaim::Kind::OtherStation:
    case FrameClaim::Kind::Corrupt:
        break;
    }
    if (SpoiledSecond(ledger.LineFraming(), answer, after)) {
        ledger.HeardTwice(verdict.station);
        verdict.status = ReplyStatus::TwoDevices;
        return {Kind::Second, after.size()};
    }
    return {Kind::Noise, claim.kind == FrameClaim::Kind::NeedMore ? after.size() : claim.length};
}

ReplyVerdict JudgeReply(RequestLedger& ledger, DecodeAs kind, std::span<const std::uint8_t> received,
                        bool final) {
    ReplyVerdict verdict;
    const std::span<const std::uint8_t> request = ledger.AwaitedRequest();
    verdict.station = request.empty() ? 0 : request[0];
    // Echoes, stray bytes and collisions are a serial line's; a gateway's TCP connection carries
    // whole frames, each numbered.
    const bool serial = ledger.LineFraming() == Framing::Rtu;
    switch (serial ? EchoAt(request, received) : Echo::None) {
    case Echo::Whole:
        verdict.echoBytes = request.size();
        break;
    case Echo::Partial:
        if (received.size() < kEchoTold)
            break; // as well the start of a reply
        if (final)
            verdict.status = ReplyStatus::Collision;
        return verdict;
    case Echo::Broken:
        verdict.status = ReplyStatus::Collision;
        return verdict;
    case Echo::None:
        break;
    }
    // Auto-direction adapters leave such a byte as they turn round after the request. Read in one
    // piece with the reply, as the windows read after their wait, it has no silence to set it apart.
    if (serial && received.size() > verdict.echoBytes + 1 &&
        StrayByte(received[verdict.echoBytes], verdict.station))
        verdict.strayInFront = 1;
    const std::size_t front = verdict.echoBytes + verdict.strayInFront;
    for (;;) {
        const std::span<const std::uint8_t> rest = received.subspan(front + verdict.lateBytes);
        const FrameClaim claim = ledger.Claim(rest);
        switch (claim.kind) {
        case FrameClaim::Kind::Late:
            verdict.lateBytes += claim.length;
            continue;
        case FrameClaim::Kind::NeedMore:
            if (!final)
                return verdict;
            if (ledger.InDoubt())
                verdict.status = ReplyStatus::InDoubt;
            else if (!rest.empty())
                verdict.status = ReplyStatus::Incomplete;
            else
                verdict.status = verdict.lateBytes > 0 ? ReplyStatus::Late : ReplyStatus::NoResponse;
            return verdict;
        case FrameClaim::Kind::Answer: {
            const std::span<const std::uint8_t> answer = rest.first(claim.length);
            Decode(verdict, kind, FrontFrame(ledger.LineFraming(), answer));
            // What came with it in the same wait is judged as it stands: a second answer, replies
            // to earlier requests, or noise glued to the reply, which makes it suspect.
            std::span<const std::uint8_t> after = rest.subspan(claim.length);
            while (!after.empty()) {
                const Aftermath next = JudgeAftermath(ledger, kind, answer, after, true, verdict);
                if (next.kind == Aftermath::Kind::Second)
                    return verdict;
                if (next.kind == Aftermath::Kind::Noise) {
                    // Auto-direction adapters leave such a byte as they turn round; read late, it
                    // is in the driver with the reply, where no silence sets it apart.
                    if (serial && after.size() == 1 && StrayByte(after[0], verdict.station)) {
                        verdict.strayBytes = 1;
                        after = {};
                        break;
                    }
                    verdict.status = ReplyStatus::Corrupt;
                    verdict.values = {};
                    verdict.answerBytes = 0;
                    return verdict;
                }
                after = after.subspan(next.length);
            }
            if (final)
                JudgeAftermath(ledger, kind, answer, after, true, verdict);
            return verdict;
        }
        case FrameClaim::Kind::SecondAnswer:
            // A station asked again whose earlier request another device answers too.
            if (claim.station == verdict.station) {
                ledger.HeardTwice(verdict.station);
                verdict.status = ReplyStatus::TwoDevices;
                verdict.from = claim.from;
                return verdict;
            }
            verdict.lateBytes += claim.length;
            continue;
        case FrameClaim::Kind::OtherStation:
            verdict.status = ReplyStatus::OtherStation;
            verdict.from = claim.from;
            return verdict;
        case FrameClaim::Kind::Corrupt:
            verdict.status = serial && front == 0 && verdict.lateBytes == 0 && NearEcho(request, rest)
                                 ? ReplyStatus::Collision
                                 : ReplyStatus::Corrupt;
            return verdict;
        }
    }
}

std::size_t NoiseInFront(const ReplyVerdict& verdict, const FrameStarts& starts) {
    const bool noReply = verdict.status == ReplyStatus::Corrupt || verdict.status == ReplyStatus::Incomplete;
    return noReply && starts.count > 0 ? starts.at[0] : 0;
}

} // namespace hq5n::protocol
