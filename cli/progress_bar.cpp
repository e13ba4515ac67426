#include "cli/progress_bar.h"

#include "cli/console.h"
#include "language/translation.h"

#include <algorithm>
#include <string>

namespace hq5n::cli {

namespace {

constexpr int kWidth = 30;

} // namespace

ProgressBar::ProgressBar(int total)
    : m_total(total > 0 && IsTerminal(Stream::Err) ? total : 0) {}

void ProgressBar::Show(int done, const std::string& doing) {
    if (m_total == 0)
        return;
    std::string count = ' ' + std::to_string(done) + '/' + std::to_string(m_total);
    if (!doing.empty() && done > 0 && done < m_total) {
        const auto took = std::chrono::steady_clock::now() - m_start;
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(took * (m_total - done) / done);
        count += ' ' + language::Tr("{1}, {2} s left", {doing, std::to_string(left.count())});
    }
    // Never the last column: a terminal that wraps there would leave a line behind every time.
    const int room = ErrorColumns() - 1;
    if (static_cast<int>(count.size()) + 2 > room)
        count.resize(static_cast<std::size_t>(std::max(0, room - 2)));
    const int width = std::clamp(room - 2 - static_cast<int>(count.size()), 0, kWidth);
    const int filled = done * width / m_total;
    Clear();
    const std::string bar = '[' + std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(width - filled), ' ') + ']' + count;
    Print(Stream::Err, bar);
    m_shown = bar.size();
}

void ProgressBar::Clear() {
    if (m_shown == 0)
        return;
    // A carriage return and blanks clear it on every terminal, Windows' console included, with no
    // escape sequence.
    Print(Stream::Err, '\r' + std::string(m_shown, ' ') + '\r');
    m_shown = 0;
}

} // namespace hq5n::cli
