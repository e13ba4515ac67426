// Feeds arbitrary bytes to the Modbus TCP server's framing as a client's stream, in pieces as TCP
// might deliver them (the first byte picks their size), and plans each whole request: what is
// forwarded is a read of the station asked with a good CRC, everything else an exception of the
// function asked, and what waits for more is never longer than one frame.

#include "protocol/crc16.h"
#include "protocol/framing.h"
#include "protocol/mbap_request.h"
#include "protocol/modbus_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace hq5n::protocol;

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void Plan(const FramedRequest& request) {
    Require(!request.pdu.empty() && request.pdu.size() <= kMaxPdu);
    const Forwarding forwarding = PlanForwarding(request.unit, request.pdu);
    if (forwarding.frame) {
        const RequestFrame& frame = *forwarding.frame;
        Require(frame[0] == request.unit && frame[1] == kReadHoldingRegisters);
        Require(std::equal(request.pdu.begin(), request.pdu.end(), frame.begin() + 1));
        Require(CrcMatches(frame, frame.size() - 2));
        Require(forwarding.answer.empty());
        return;
    }
    Require(forwarding.answer.size() == 2);
    Require(forwarding.answer[0] == (request.pdu[0] | kExceptionBit));
    Require(forwarding.answer[1] == kIllegalFunction || forwarding.answer[1] == kIllegalDataAddress ||
            forwarding.answer[1] == kIllegalDataValue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    std::vector<std::uint8_t> pending;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const auto part = stream.subspan(at, std::min(piece, stream.size() - at));
        pending.insert(pending.end(), part.begin(), part.end());
        if (!TakeRequests(pending, Plan))
            return 0;
        Require(pending.size() < kMbapHeaderSize + kMaxPdu);
    }
    return 0;
}
