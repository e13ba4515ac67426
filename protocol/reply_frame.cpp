#include "protocol/reply_frame.h"

#include "protocol/request_table.h"

std::size_t ReplyLength(QueryKind kind) { return 5 + DataBytes(kind); }
