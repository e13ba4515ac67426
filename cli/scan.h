#pragma once

#include "cli/query_options.h"
#include "reader/rtu_master.h"

namespace hq5n::cli {

// Looks for transmitters at every station and speed the options name, read-only, and reads each
// one found in full: its exit code (0 when one or more were found).
int Scan(const QueryOptions& options, const reader::RtuMaster::Trace& trace);

} // namespace hq5n::cli
