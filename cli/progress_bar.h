#pragma once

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

    void Show(int done);
    void Clear();

  private:
    int m_total;
    bool m_shown = false;
};

} // namespace hq5n::cli
