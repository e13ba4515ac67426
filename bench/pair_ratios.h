#pragma once

// Two programs timed pair by pair: each pair runs both, in turns that swap which goes first, so
// that a slow spell of the machine falls on both; what is reported is the ratio within each pair,
// its median and its spread, never two medians set against each other.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

struct PairRatios {
    std::vector<double> ours, theirs, ratios; // ms, ms, ours / theirs, pair by pair

    static double At(std::vector<double> values, double share) {
        std::sort(values.begin(), values.end());
        return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
    }
    double Median() const { return At(ratios, 0.5); }

    // "what: ours 12.3 ms, theirs 11.0 ms (medians); ratio median 1.12, middle half 1.08-1.15,
    // all 1.01-1.30, of N pairs", or that a run failed, when there are no pairs to tell of.
    void Print(const char* what, const char* oursName, const char* theirsName,
               const char* unit = "ms") const {
        if (ratios.empty()) {
            std::printf("%s: a run failed\n", what);
            return;
        }
        std::printf("%s, %zu pairs:\n  %-14s %8.2f %s (median)\n  %-14s %8.2f %s (median)\n"
                    "  ratio          %8.3f median, %.3f to %.3f for the middle half, %.3f to %.3f in all\n",
                    what, ratios.size(), oursName, At(ours, 0.5), unit, theirsName, At(theirs, 0.5), unit,
                    Median(), At(ratios, 0.25), At(ratios, 0.75), At(ratios, 0.0), At(ratios, 1.0));
    }
};

// Runs `pairs` pairs of `ours` and `theirs`, each returning its time (in ms, or the unit Print is
// given) or a negative number on failure; empty when a run failed.
inline PairRatios MeasurePairs(int pairs, const std::function<double()>& ours,
                               const std::function<double()>& theirs) {
    PairRatios result;
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (a < 0 || b < 0)
            return {};
        result.ours.push_back(a);
        result.theirs.push_back(b);
        result.ratios.push_back(a / b);
    }
    return result;
}
