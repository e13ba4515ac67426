/*
 * Turns RTU frames into Modbus TCP frames and back, and finds the frame at the front of received
 * bytes. On the way out MbapFromRtu strips address and CRC and lets MbapFrameOf put the header on;
 * on the way in, the unit and PDU that ReadMbap finds are what RtuFromMbap takes. Nothing is
 * remembered between calls, so numbering transactions is up to the caller.
 */
#include "protocol/mbap_frame.h"

#include "protocol/crc16.h"

#include <algorithm>

namespace hq5n::protocol {

namespace {

// Modbus TCP's fields are big-endian, unlike the RTU CRC.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

std::vector<std::uint8_t> MbapFrameOf(std::uint16_t transaction, std::uint8_t unit,
                                      std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kMbapHeaderSize + pdu.size());
    PutWord(bytes, transaction);
    PutWord(bytes, 0);
    PutWord(bytes, pdu.size() + 1);
    bytes.push_back(unit);
    bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    return bytes;
}

std::vector<std::uint8_t> MbapFromRtu(std::uint16_t transaction, std::span<const std::uint8_t> frame) {
    // `frame` must hold at least 3 bytes, or the subtraction wraps. An 8-byte request leaves a PDU
    // of 5.
    return MbapFrameOf(transaction, frame[0], frame.subspan(1, frame.size() - 3));
}

MbapFrame ReadMbap(std::span<const std::uint8_t> bytes) {
    MbapFrame frame;
    if (bytes.size() < kMbapHeaderSize)
        return frame;
    const std::uint16_t length = Word(bytes, 4);
    // The length counts the unit and the PDU, which holds a function code at least.
    if (Word(bytes, 2) != 0 || length < 2 || length > kMaxPdu + 1) {
        frame.kind = MbapFrame::Kind::Broken;
        return frame;
    }
    // The header's 7 bytes already include the unit, which `length` counts again: a length of 6
    // makes 12 bytes.
    const std::size_t size = kMbapHeaderSize - 1 + length;
    if (bytes.size() < size)
        return frame;
    frame.kind = MbapFrame::Kind::Whole;
    frame.size = size;
    frame.transaction = Word(bytes, 0);
    frame.unit = bytes[6];
    // A view into `bytes`, good only as long as that buffer is unchanged.
    frame.pdu = bytes.subspan(kMbapHeaderSize, length - 1);
    return frame;
}

std::vector<std::uint8_t> RtuFromMbap(std::uint8_t unit, std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> frame(pdu.size() + 3);
    frame[0] = unit;
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    PlaceCrc(frame);
    return frame;
}

} // namespace hq5n::protocol
