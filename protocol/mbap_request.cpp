/*
 * Cuts a client's byte stream into Modbus TCP requests and decides what becomes of a request.
 * TakeRequests hands out each whole frame's unit and PDU, the two things PlanForwarding needs to
 * build either a serial frame or an exception PDU.
 */
#include "protocol/mbap_request.h"

#include "protocol/crc16.h"
#include "protocol/framing.h"
#include "protocol/modbus_codes.h"

#include <algorithm>

namespace hq5n::protocol {

namespace {

// Read Holding Registers: the function, start and count, two bytes each.
constexpr std::size_t kReadRequestPdu = 5;
// The most registers one reply carries.
constexpr unsigned kMostRegisters = 125;

} // namespace

bool TakeRequests(std::vector<std::uint8_t>& pending, const std::function<void(const FramedRequest&)>& take) {
    std::size_t used = 0;
    bool framed = true;
    for (;;) {
        const FrameFront frame = FrontFrame(Framing::ModbusTcp, std::span(pending).subspan(used));
        if (frame.state == FrameFront::State::Foreign)
            framed = false;
        if (frame.state != FrameFront::State::Whole)
            break;
        // The PDU is a view into `pending`, so `take` must not change that vector, nor keep the
        // view after it returns.
        take({frame.transaction, frame.station, frame.pdu});
        used += frame.size;
    }
    // Erasing waits until the loop is over, as it moves the bytes the views point at. Requests
    // ahead of a foreign header are still handed out and removed.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    return framed;
}

std::vector<std::uint8_t> ExceptionPdu(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | kExceptionBit), code};
}

Forwarding PlanForwarding(std::uint8_t unit, std::span<const std::uint8_t> pdu) {
    const std::uint8_t function = pdu[0];
    if (function != kReadHoldingRegisters)
        return {std::nullopt, ExceptionPdu(function, kIllegalFunction)};
    // The size is settled before pdu[1] to pdu[4] are read.
    if (pdu.size() != kReadRequestPdu)
        return {std::nullopt, ExceptionPdu(function, kIllegalDataValue)};
    const unsigned start = pdu[1] << 8 | pdu[2];
    const unsigned count = pdu[3] << 8 | pdu[4];
    if (count == 0 || count > kMostRegisters)
        return {std::nullopt, ExceptionPdu(function, kIllegalDataValue)};
    // The last register may be 0xFFFF: start 0xFFFF with count 1 passes, with count 2 it does not.
    if (start + count > 0x10000)
        return {std::nullopt, ExceptionPdu(function, kIllegalDataAddress)};
    RequestFrame frame{unit};
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    PlaceCrc(frame);
    return {frame, {}};
}

} // namespace hq5n::protocol
