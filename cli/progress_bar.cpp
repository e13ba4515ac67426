#include "cli/progress_bar.h"

#include "cli/console.h"

#include <string>

namespace hq5n::cli {

namespace {

constexpr int kWidth = 30;
// Wider than any bar drawn: a carriage return and blanks clear it on every terminal, Windows'
// console included, with no escape sequence.
constexpr int kLine = kWidth + 32;

} // namespace

ProgressBar::ProgressBar(int total)
    : m_total(total > 0 && IsTerminal(Stream::Err) ? total : 0) {}

void ProgressBar::Show(int done) {
    if (m_total == 0)
        return;
    const int filled = done * kWidth / m_total;
    Print(Stream::Err, "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " +
                           std::to_string(done) + "/" + std::to_string(m_total));
    m_shown = true;
}

void ProgressBar::Clear() {
    if (!m_shown)
        return;
    Print(Stream::Err, "\r" + std::string(kLine, ' ') + "\r");
    m_shown = false;
}

} // namespace hq5n::cli
