/*
 * Builds Reading objects by hand, so that a test sets each time itself. Values and Failed both
 * turn milliseconds into a time point through At; one fills the reply with quantities, the other
 * sets an error and leaves the reply at its defaults.
 */
#pragma once

// Readings as a poll hands them over, made by hand: a station, a time and the values it brought,
// or the way it failed.

#include "protocol/reply_verdict.h"
#include "reader/reading.h"

#include <chrono>
#include <initializer_list>
#include <utility>

inline std::chrono::system_clock::time_point At(long long ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

inline hq5n::reader::Reading Values(std::uint8_t station, long long ms,
                                    std::initializer_list<hq5n::protocol::Quantity> quantities,
                                    hq5n::protocol::QueryKind kind = hq5n::protocol::QK_ALL) {
    hq5n::reader::Reading reading;
    reading.time = At(ms);
    reading.station = station;
    reading.kind = kind;
    reading.reply.status = hq5n::protocol::ReplyStatus::Values;
    // count is both the next free slot and the running total, so each quantity goes in behind the
    // last; the list must fit in items.
    for (const hq5n::protocol::Quantity& quantity : quantities)
        reading.reply.values.items[reading.reply.values.count++] = quantity;
    reading.responseTime = std::chrono::microseconds(41'000);
    return reading;
}

inline hq5n::reader::Reading Failed(std::uint8_t station, long long ms, hq5n::protocol::QueryKind kind,
                                    hq5n::protocol::ReadingError error) {
    hq5n::reader::Reading reading;
    reading.time = At(ms);
    reading.station = station;
    reading.kind = kind;
    reading.error = error;
    return reading;
}
