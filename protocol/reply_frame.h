#pragma once

#include "protocol/query_kind.h"
#include "protocol/request_table.h"

#include <cstddef>

namespace hq5n::protocol {

// Station, function code with the error bit set, exception code, CRC.
inline constexpr std::size_t kExceptionFrameLength = 5;

// What a data reply carries around its data: station, function, byte count, and CRC.
inline constexpr std::size_t kReplyOverhead = 5;

// The length of a data reply to a request of `kind`.
constexpr std::size_t ReplyLength(QueryKind kind) { return kReplyOverhead + DataBytes(kind); }

} // namespace hq5n::protocol
