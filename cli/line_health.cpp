/*
 * Tallies readings station by station and turns the tallies into one line of text each. Add counts
 * a reading and its failure, and files its response time under the logarithmic step StepOf gives;
 * Summary later walks the same map and has Quantile read the median and the 95th percentile back
 * out of the steps. Summary changes nothing, so it can be asked for in the middle of a run.
 */
#include "cli/line_health.h"

#include "language/translation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace hq5n::cli {

using language::Tr;

using namespace hq5n::protocol;

namespace {

// The ratio between neighbouring steps: step n covers times from 1.01^n up to 1.01^(n+1)
// microseconds.
constexpr double kStep = 1.01;

// The logarithm to base kStep, rounded down: 1000 µs gives 694.2, so step 694, whose middle is
// about 1003 µs. Times below 1 µs count as 1 µs, since zero has no logarithm.
int StepOf(std::chrono::microseconds time) {
    return static_cast<int>(
        std::floor(std::log(std::max<double>(1.0, static_cast<double>(time.count()))) / std::log(kStep)));
}

// The middle of a step, in microseconds.
double MiddleOf(int step) { return std::pow(kStep, step + 0.5); }

std::string Ms(double microseconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", microseconds / 1000.0);
    return text.data();
}

} // namespace

void LineHealth::Add(const reader::Reading& reading) {
    Station& station = m_stations[reading.station];
    ++station.readings;
    if (!reading.Succeeded())
        ++station.failures[reading.error];
    // A reading without a response time counts among the readings, and the failures if it failed,
    // but not among the replies that Quantile takes its share of.
    if (!reading.responseTime)
        return;
    const std::chrono::microseconds time = *reading.responseTime;
    ++station.replies;
    ++station.responseSteps[StepOf(time)];
    station.fastest = std::min(station.fastest, time);
    station.slowest = std::max(station.slowest, time);
}

double LineHealth::Quantile(const Station& station, double share) {
    // The rank of the reply looked for, rounded up and at least the first: the median of 5 replies
    // is the 3rd, the 95 % point of 10 is the 10th.
    const int wanted = std::max(1, static_cast<int>(std::ceil(share * station.replies)));
    int seen = 0;
    for (const auto& [step, count] : station.responseSteps) {
        seen += count;
        // A step's middle can lie outside what was measured: a single reply of 1000 µs would read
        // 1003 without the clamp.
        if (seen >= wanted)
            return std::clamp(MiddleOf(step), static_cast<double>(station.fastest.count()),
                              static_cast<double>(station.slowest.count()));
    }
    return static_cast<double>(station.slowest.count());
}

std::vector<std::string> LineHealth::Summary() const {
    std::vector<std::string> lines;
    for (const auto& [number, station] : m_stations) {
        int failed = 0;
        std::string kinds;
        for (const auto& [error, count] : station.failures) {
            failed += count;
            kinds += std::string(kinds.empty() ? "" : ", ") + std::string(Words(error).name) + ' ' +
                     std::to_string(count);
        }
        const std::string at = std::to_string(number), readings = std::to_string(station.readings),
                          failures = std::to_string(failed);
        std::string line = station.readings == 1
                               ? Tr("station {1}: {2} reading, {3} failed", {at, readings, failures})
                               : Tr("station {1}: {2} readings, {3} failed", {at, readings, failures});
        if (!kinds.empty())
            line += " (" + kinds + ")";
        // Without a reply, fastest still holds the largest possible duration, so there is no time
        // to show.
        if (station.replies > 0)
            line += Tr("; response min/median/95%/max {1}/{2}/{3}/{4} ms",
                       {Ms(static_cast<double>(station.fastest.count())), Ms(Quantile(station, 0.5)),
                        Ms(Quantile(station, 0.95)), Ms(static_cast<double>(station.slowest.count()))});
        lines.push_back(line);
    }
    return lines;
}

} // namespace hq5n::cli
