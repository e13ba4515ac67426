#pragma once

#include "protocol/request_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace hq5n::protocol {

// One Modbus TCP request as a client framed it.
struct FramedRequest {
    std::uint16_t transaction;
    std::uint8_t unit;
    std::span<const std::uint8_t> pdu; // a function code at least
};

// Takes every whole request off the front of `pending`, what a client has sent so far, handing each
// to `take`; a frame cut short stays for more. False when the stream is no Modbus TCP (a protocol
// other than 0, a length no frame has): nothing after it can be framed, and the client is closed.
bool TakeRequests(std::vector<std::uint8_t>& pending, const std::function<void(const FramedRequest&)>& take);

// What a client's request becomes: a request for the serial line, or the exception it is answered
// with at once. The transmitters answer function 3 alone; anything else would reach a device that
// was never asked what it is.
struct Forwarding {
    std::optional<RequestFrame> frame;
    std::vector<std::uint8_t> answer; // the PDU, where nothing is forwarded
};
Forwarding PlanForwarding(std::uint8_t unit, std::span<const std::uint8_t> pdu);

// An exception to `function` with `code`.
std::vector<std::uint8_t> ExceptionPdu(std::uint8_t function, std::uint8_t code);

} // namespace hq5n::protocol
