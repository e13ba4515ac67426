/*
 * Checks a transmitter's reply against the kind that was asked for and decodes its values.
 * ParseReply settles the length, then an exception, then function, byte count and CRC, and ValueAt
 * sees data only after all of these have passed. The status tells which other fields are filled.
 */
#include "protocol/parse_reply.h"

#include "protocol/query_kind.h"
#include "protocol/reply_frame.h"
#include "protocol/request_table.h"
#include "protocol/value_encoding.h"

#include <bit>

namespace {

std::uint32_t BigEndian32(const std::uint8_t* d) {
    // Each byte is widened before its shift, so a high bit in d[0] never lands in the sign of an
    // int.
    return std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
}

Value ValueAt(Encoding encoding, const std::uint8_t* d) {
    switch (encoding) {
    case Encoding::Real:
        // The bits are reinterpreted, not converted: 41 20 00 00 reads as 10.0.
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

} // namespace

ParsedReply ParseReply(int kind, std::span<const std::uint8_t> reply) {
    ParsedReply parsed;
    const std::size_t length = ReplyFrameLength(kind, reply);
    if (reply.size() < length) {
        parsed.status = ReplyStatus::Incomplete;
        return parsed;
    }
    if ((reply[1] & 0x80) != 0) {
        // The CRC covers station, function and code. Both codes are stored even when it is wrong,
        // so look at the status before using them.
        parsed.status = CrcMatches(reply, 3) ? ReplyStatus::Exception : ReplyStatus::Corrupt;
        parsed.function = reply[1];
        parsed.exceptionCode = reply[2];
        return parsed;
    }
    const std::size_t dataBytes = 2 * static_cast<std::size_t>(RegisterCount(kind));
    if (reply[1] != 0x03 || reply[2] != dataBytes || !CrcMatches(reply, 3 + dataBytes)) {
        parsed.status = ReplyStatus::Corrupt;
        return parsed;
    }
    parsed.status = ReplyStatus::Values;
    const std::uint8_t* data = reply.data() + 3;
    for (int k = 0; k < QK_ALL; ++k) {
        // The all-values block holds each quantity at its start address, counted in bytes; a
        // single-value reply has its one quantity at the front of the data, whatever its address.
        if (kind == QK_ALL)
            parsed.quantities[parsed.quantityCount++] = {k,
                                                         ValueAt(ValueEncoding(k), data + StartAddress(k))};
        else if (kind == k)
            parsed.quantities[parsed.quantityCount++] = {k, ValueAt(ValueEncoding(k), data)};
    }
    return parsed;
}
