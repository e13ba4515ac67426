#pragma once

#include "protocol/exchange_texts.h"
#include "protocol/line_bytes.h"
#include "protocol/query_kind.h"
#include "protocol/request_ledger.h"

#include <cstdint>
#include <string>

namespace hq5n::dialog {

struct ReplyOutcome {
    // Empty for a data reply, whose values now stand in the value texts; otherwise the error notice
    // to show, and no value text has changed.
    std::string errorText;

    bool IsDataReply() const { return errorText.empty(); }
};

// Decodes the `count` bytes read since the ledger's awaited request, of `kind`, went out, when no
// more will come, `frames` where the line saw them fall silent. Nothing past them is looked at:
// the buffer's older contents belong to earlier replies.
ReplyOutcome DecodeReply(protocol::QueryKind kind, const std::uint8_t* buffer, int count,
                         protocol::RequestLedger& ledger, protocol::FrameStarts frames);
// The same for a request of `kind` to g_nStation with nothing sent before it.
ReplyOutcome DecodeReply(protocol::QueryKind kind, const std::uint8_t* buffer, int count);

} // namespace hq5n::dialog
