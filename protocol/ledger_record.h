#pragma once

#include "protocol/request_ledger.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace hq5n::protocol {

// The unanswered requests a program leaves for the next one that opens the same device: without
// them a late reply to the last run's request would be the next run's value. Times are the steady
// clock's, which every program on the machine shares until it starts again; the wall clock beside
// them tells a record made before a restart, whose times mean nothing now.
struct LedgerClocks {
    RequestLedger::Clock::time_point steady;
    std::chrono::system_clock::time_point wall;
};

// The record of `owed` for `device`, written at `now`.
std::string LedgerRecordText(std::string_view device, std::span<const RequestLedger::Unanswered> owed,
                             LedgerClocks now);

// The requests a record for `device` holds, read at `now`; nothing from a record that is not
// whole, names another device or was written before the machine last started.
std::vector<RequestLedger::Unanswered> ParseLedgerRecord(std::string_view text, std::string_view device,
                                                         LedgerClocks now);

} // namespace hq5n::protocol
