#pragma once

#include "protocol/line_settings.h"
#include "protocol/query_kind.h"
#include "protocol/reply_frame.h"
#include "protocol/request_table.h"

#include <chrono>

namespace hq5n::protocol {

// What one reading costs a bus at least: the request and its reply at 10 bits a byte, each
// followed by the silence of 3.5 characters that ends an RTU frame. A transmitter's own turn-round
// comes on top, so no master gets more readings through a bus than this allows.
constexpr std::chrono::microseconds WireTime(QueryKind kind, LineSpeed speed) {
    const auto bytes = static_cast<long long>(RequestFrame().size() + ReplyLength(kind));
    return std::chrono::microseconds((bytes * 10 + 2 * 35) * 1'000'000 / BitsPerSecond(speed));
}

} // namespace hq5n::protocol
