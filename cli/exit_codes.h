#pragma once

namespace hq5n::cli {

inline constexpr int kExitOk = 0;          // every reading succeeded
inline constexpr int kExitSomeFailed = 1;  // at least one reading failed
inline constexpr int kExitUsage = 2;       // the command line is wrong
inline constexpr int kExitPort = 3;        // the port could not be opened
inline constexpr int kExitSignalled = 128; // plus the signal that stopped it before any reading

} // namespace hq5n::cli
