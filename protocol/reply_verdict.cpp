#include "protocol/reply_verdict.h"

#include "protocol/request_table.h"
#include "protocol/value_encoding.h"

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
    }
    return {};
}

// The awaited reply, whose shape the ledger has checked against the request.
void Decode(ReplyVerdict& verdict, QueryKind kind, std::span<const std::uint8_t> frame) {
    if ((frame[1] & 0x80) != 0) {
        verdict.status = ReplyStatus::Exception;
        verdict.exceptionCode = frame[2];
        return;
    }
    verdict.status = ReplyStatus::Values;
    const std::uint8_t* data = frame.data() + 3;
    for (const QueryKind k : kSingleValueKinds) {
        if (kind == QK_ALL)
            verdict.quantities[verdict.quantityCount++] = {k,
                                                           ValueAt(ValueEncoding(k), data + StartAddress(k))};
        else if (kind == k)
            verdict.quantities[verdict.quantityCount++] = {k, ValueAt(ValueEncoding(k), data)};
    }
}

} // namespace

ReplyVerdict JudgeReply(RequestLedger& ledger, QueryKind kind, std::span<const std::uint8_t> received,
                        bool final) {
    ReplyVerdict verdict;
    for (;;) {
        const std::span<const std::uint8_t> rest = received.subspan(verdict.lateBytes);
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
        case FrameClaim::Kind::Answer:
            // Whatever came after it makes it suspect: a second station answering, or noise.
            if (rest.size() > claim.length)
                verdict.status = ReplyStatus::Corrupt;
            else
                Decode(verdict, kind, rest);
            return verdict;
        case FrameClaim::Kind::OtherStation:
            verdict.status = ReplyStatus::OtherStation;
            return verdict;
        case FrameClaim::Kind::Corrupt:
            verdict.status = ReplyStatus::Corrupt;
            return verdict;
        }
    }
}

} // namespace hq5n::protocol
