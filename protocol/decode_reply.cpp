/*
 * Turns the raw bytes of one reply into value texts. DecodeReply works out the expected length,
 * then turns away short frames, exceptions and corrupt frames in that order. It writes the value
 * texts only after these checks, so a failed reply leaves the earlier values standing.
 */
#include "protocol/decode_reply.h"

#include "protocol/protocol_state.h"
#include "protocol/query_kind.h"
#include "protocol/reply_frame.h"
#include "protocol/request_table.h"
#include "protocol/unit_names.h"
#include "protocol/value_encoding.h"

#include <array>
#include <bit>
#include <charconv>
#include <span>
#include <string>

namespace {

std::uint32_t BigEndian32(const std::uint8_t* d) {
    return std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
}

// Six decimals like printf's "%f", but never with the user's locale's decimal comma: Qt switches the
// C library to the environment's locale at start-up.
std::string FormatFixed(double value) {
    // Sign, 309 digits, point and 6 decimals make 317 characters at most for a finite value, so
    // to_chars can't run out of room.
    std::array<char, 400> digits{};
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 6);
    return std::string(digits.data(), result.ptr);
}

std::string ValueText(Encoding encoding, const std::uint8_t* d) {
    switch (encoding) {
    case Encoding::Real:
        return FormatFixed(static_cast<double>(std::bit_cast<float>(BigEndian32(d))));
    // Bytes 00 00 30 39 are 12345 and give "12.345000".
    case Encoding::CountThousandths:
        return FormatFixed(static_cast<double>(BigEndian32(d)) / 1000.0);
    case Encoding::Count:
        return FormatFixed(static_cast<double>(BigEndian32(d)));
    case Encoding::UnitCode:
        return std::string(UnitName(d[0]));
    }
    return {};
}

std::string_view ExceptionText(std::uint8_t code) {
    switch (code) {
    case 1:
        return kFunctionCodeErrorText;
    case 2:
        return kAddressErrorText;
    default:
        return kUnknownErrorText;
    }
}

} // namespace

ReplyOutcome DecodeReply(int kind, const std::uint8_t* buffer, int count) {
    const std::span<const std::uint8_t> reply(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    const std::size_t length = ReplyFrameLength(kind, reply);
    if (reply.size() < length)
        return {kIncompleteReplyText};

    if (reply[1] == kExceptionFunction)
        return {CrcMatches(reply, 3) ? ExceptionText(reply[2]) : kCorruptReplyText};

    // The station byte is not checked: a request to the default station 0 is answered by a
    // transmitter with its own address.
    const std::size_t dataBytes = length - 5;
    // The length less address, function, byte count and two CRC bytes leaves the data, whose size
    // the reply's own count byte must match.
    if (reply[1] != 0x03 || reply[2] != dataBytes || !CrcMatches(reply, 3 + dataBytes))
        return {kCorruptReplyText};

    const std::uint8_t* data = reply.data() + 3;
    if (kind == QK_ALL) {
        // One reply holds the kinds 0 to QK_ALL - 1, each found at its start address, taken as a
        // byte offset from the first data byte.
        for (int k = 0; k < QK_ALL; ++k)
            ValueText(k) = ValueText(ValueEncoding(k), data + StartAddress(k));
    } else {
        ValueText(kind) = ValueText(ValueEncoding(kind), data);
    }
    return {};
}
