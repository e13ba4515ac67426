#pragma once

#include "protocol/exchange_texts.h"
#include "reader/reading.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hq5n::cli {

// How each station of a poll has fared, as ping sums up a run: its readings, its failures by kind,
// and how long it took to answer. Bounded however long the poll runs: the response times are kept
// as a histogram of 1 % steps, so the median and the 95th percentile are within 1 % of the exact
// ones, the least and the most exact.
class LineHealth {
  public:
    void Add(const reader::Reading& reading);
    // A line a station, in station order; nothing before any reading.
    std::vector<std::string> Summary() const;

  private:
    struct Station {
        int readings = 0;
        std::map<protocol::ReadingError, int> failures;
        std::map<int, int> responseSteps; // step → replies
        int replies = 0;
        std::chrono::microseconds fastest = std::chrono::microseconds::max();
        std::chrono::microseconds slowest{0};
    };
    static double Quantile(const Station& station, double share);

    std::map<std::uint8_t, Station> m_stations;
};

} // namespace hq5n::cli
