#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace hq5n::cli {

// A one-line bar on standard error while long work runs (a poll with a count), shown only where
// standard error is a terminal: a log or a pipe gets nothing of it. Cleared before anything else
// is written and at the end, so that it never stays in the middle of the results.
class ProgressBar {
  public:
    // `total` steps; none shown when `total` is 0 (a poll without end) or standard error is no
    // terminal.
    explicit ProgressBar(int total);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of the steps, and what is under way (ASCII), with the time left as the steps so far
    // took; as much of it as the terminal's width has room for, read anew each time.
    void Show(int done, const std::string& doing = {});
    void Clear();

  private:
    int m_total;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::size_t m_shown = 0; // columns the bar takes now
};

} // namespace hq5n::cli
