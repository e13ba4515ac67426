#include "protocol/framing.h"

#include "protocol/crc16.h"
#include "protocol/modbus_codes.h"

#include <algorithm>
#include <optional>

namespace hq5n::protocol {

namespace {

// The station's address and the CRC around an RTU frame's PDU.
constexpr std::size_t kRtuAddress = 1;
constexpr std::size_t kRtuCrc = 2;

// Modbus TCP's fields are big-endian, unlike the RTU CRC.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The reply PDU's length, once the bytes that tell it have come.
std::optional<std::size_t> KnownPduLength(std::span<const std::uint8_t> pdu) {
    if (pdu.empty() || (!IsException(pdu[0]) && pdu.size() < 2))
        return std::nullopt;
    return ReplyPduLength(pdu);
}

FrameFront RtuFront(std::span<const std::uint8_t> bytes) {
    FrameFront front;
    if (bytes.empty())
        return front;
    front.station = bytes[0];
    const std::span<const std::uint8_t> rest = bytes.subspan(kRtuAddress);
    const std::optional<std::size_t> length = KnownPduLength(rest);
    front.pdu = rest.first(std::min(rest.size(), length.value_or(rest.size())));
    if (!length || bytes.size() < kRtuAddress + *length + kRtuCrc)
        return front;
    front.size = kRtuAddress + *length + kRtuCrc;
    front.state =
        CrcMatches(bytes, front.size - kRtuCrc) ? FrameFront::State::Whole : FrameFront::State::Spoiled;
    return front;
}

FrameFront MbapFront(std::span<const std::uint8_t> bytes) {
    FrameFront front;
    if (bytes.size() < kMbapHeaderSize)
        return front;
    const std::uint16_t length = Word(bytes, 4);
    // The length counts the unit and the PDU, which holds a function code at least.
    if (Word(bytes, 2) != 0 || length < 2 || length > kMaxPdu + 1) {
        front.state = FrameFront::State::Foreign;
        return front;
    }
    front.transaction = Word(bytes, 0);
    front.station = bytes[6];
    const std::size_t size = kMbapHeaderSize - 1 + length;
    front.pdu = bytes.subspan(kMbapHeaderSize, std::min(bytes.size(), size) - kMbapHeaderSize);
    if (bytes.size() < size)
        return front;
    front.state = FrameFront::State::Whole;
    front.size = size;
    return front;
}

} // namespace

std::size_t ReplyPduLength(std::span<const std::uint8_t> pdu) {
    // A function code and an exception code, or a function code, a byte count and the data.
    return IsException(pdu[0]) ? 2 : 2 + std::size_t{pdu[1]};
}

FrameFront FrontFrame(Framing framing, std::span<const std::uint8_t> bytes) {
    return framing == Framing::Rtu ? RtuFront(bytes) : MbapFront(bytes);
}

std::vector<std::uint8_t> Framed(Framing framing, std::uint16_t transaction, std::uint8_t station,
                                 std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> bytes;
    if (framing == Framing::Rtu) {
        bytes.reserve(kRtuAddress + pdu.size() + kRtuCrc);
        bytes.push_back(station);
        bytes.insert(bytes.end(), pdu.begin(), pdu.end());
        bytes.resize(bytes.size() + kRtuCrc);
        PlaceCrc(bytes);
        return bytes;
    }
    bytes.reserve(kMbapHeaderSize + pdu.size());
    PutWord(bytes, transaction);
    PutWord(bytes, 0);
    PutWord(bytes, pdu.size() + 1);
    bytes.push_back(station);
    bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    return bytes;
}

} // namespace hq5n::protocol
