/*
 * Sizes a data reply by its kind.
 */
#include "protocol/reply_frame.h"

#include "protocol/request_table.h"

namespace hq5n::protocol {

// Station, function, byte count and two CRC bytes make 5.
std::size_t ReplyLength(QueryKind kind) { return 5 + DataBytes(kind); }

} // namespace hq5n::protocol
