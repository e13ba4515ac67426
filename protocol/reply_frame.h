#pragma once

#include "protocol/query_kind.h"

#include <cstddef>

namespace hq5n::protocol {

// Station, function code with the error bit set, exception code, CRC.
inline constexpr std::size_t kExceptionFrameLength = 5;

// The length of a data reply to a request of `kind`: station, function, byte count, data, CRC.
std::size_t ReplyLength(QueryKind kind);

} // namespace hq5n::protocol
