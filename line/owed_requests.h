#pragma once

#include "line/line.h"
#include "protocol/line_settings.h"
#include "protocol/request_ledger.h"

#include <optional>
#include <string>

namespace hq5n::line {

// A program that closes a device with requests unanswered leaves them on record, and the next
// program to open it, the reader or either window, takes them into its ledger: a reply to the
// last run's request is then never this run's value. `device` is the device as the system names
// it, whichever name opened it. A record past the horizon, or from before the machine last
// started, counts for nothing.

// How records name `line` used at `speed`: the device, or the server, and the speed where the line
// sets it, as a reply sent at another speed arrives as framing errors and can answer nothing.
// Empty where the line needs no records; leaving and taking them is then nothing.
std::string RecordName(const Line& line, protocol::LineSpeed speed);

// Leaves what `ledger` still owes on record for `device`, and `sending` beside it when given;
// with nothing owed, removes the record. Called before every request goes out and after its
// exchange, so that a program killed during a wait, or crashed, leaves its request on record.
void LeaveOwedRequests(const std::string& device, const protocol::RequestLedger& ledger,
                       const std::optional<protocol::RequestLedger::Unanswered>& sending = std::nullopt);

// Takes what the program before us left on record for `device` into `ledger`, oldest first and
// before anything we send, and removes the record; this user's records of other lines that are
// past every horizon are removed on the way.
void TakeOwedRequests(const std::string& device, protocol::RequestLedger& ledger);

} // namespace hq5n::line
