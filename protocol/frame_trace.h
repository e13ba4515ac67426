#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hq5n::protocol {

// A time as ISO 8601 in UTC to the millisecond, "2026-12-22T08:30:00.000Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

// One line of a traffic monitor: "TIME > 01 03 00 00 00 02 C4 0B", then `note`, then a newline.
// `direction` is '>' for a frame sent, '<' for one received.
std::string TraceLine(std::chrono::system_clock::time_point time, char direction,
                      std::span<const std::uint8_t> bytes, std::string_view note = {});

} // namespace hq5n::protocol
