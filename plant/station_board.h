#pragma once

#include "protocol/exchange_texts.h"
#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"
#include "reader/reading.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace hq5n::plant {

using Time = std::chrono::system_clock::time_point;

// The upper bounds of the response-time histogram, in seconds: a reply at 9600 bit/s takes some
// tens of milliseconds; one near the two-second wait is a line in trouble.
inline constexpr std::array<double, 9> kResponseBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};

// What the plant's page and its figures know of one station.
struct StationState {
    struct Shown {
        protocol::Value value;
        Time time;           // when it was read
        bool current = true; // no reading of it has failed since: what the transmitter says now
    };
    std::array<std::optional<Shown>, protocol::QK_ALL> values{}; // the latest of each quantity
    std::string flowUnit;                                        // as it last reported it
    std::optional<Time> lastReading;
    bool online = false; // its last reading brought an answer
    std::optional<std::chrono::microseconds> responseTime;
    // Of the last hour, oldest first.
    std::deque<std::pair<Time, protocol::ReadingError>> failures;
    // Since the start of the run: readings, failures by kind, and the response times' histogram.
    std::uint64_t readings = 0;
    std::map<protocol::ReadingError, std::uint64_t> failed;
    std::array<std::uint64_t, kResponseBuckets.size()> responseCounts{}; // each bucket's own
    std::uint64_t responses = 0;
    double responseSeconds = 0;
};

// The latest of every station a poll reads, for the page and the figures: written by the poll,
// read by whoever asks, each under a lock held for a copy's time.
class StationBoard {
  public:
    void Add(const reader::Reading& reading);
    // Every station read so far; the failures older than an hour before `now` left out.
    std::map<std::uint8_t, StationState> Snapshot(Time now) const;

  private:
    mutable std::mutex m_mutex;
    std::map<std::uint8_t, StationState> m_stations;
};

} // namespace hq5n::plant
