#pragma once

#include "reader/rtu_master.h"

#include <cstdint>
#include <vector>

namespace hq5n::serve {

// The PDU a client is answered with for what its request, of `function`, brought on the line:
// the reply as the transmitter sent it, its exception, or the gateway's exceptions for no reply
// that can be trusted (0x0B) and no line to ask on (0x0A).
std::vector<std::uint8_t> AnswerOf(std::uint8_t function, const reader::Exchange& exchange);

} // namespace hq5n::serve
