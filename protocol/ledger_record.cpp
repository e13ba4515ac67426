/*
 * Writes the unanswered requests of one device as a short text record and reads such a record
 * back. The text is a heading, a device line, a line with both clocks, a line of four numbers for
 * each request, and "end". ParseLedgerRecord walks the text in that same order, its helpers
 * cutting what they took off the front, and returns an empty list at the first mismatch. A caller
 * therefore gets the whole list or nothing, and cannot tell a refused record from one that owed
 * nothing.
 */
#include "protocol/ledger_record.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace hq5n::protocol {

namespace {

using Unanswered = RequestLedger::Unanswered;

// The newline belongs to the match: a heading of "hq5n-ledger 12" is refused, not taken for 1.
constexpr std::string_view kHeading = "hq5n-ledger 1\n";
// The two clocks of one machine drift apart by far less in a horizon's time; a wider gap means a
// restart or a clock set by hand.
constexpr std::chrono::seconds kClockAgreement{2};

// The raw count in the clock's own period, without a unit, so the reader must rebuild it with the
// same clock's duration.
std::string Ticks(auto time) { return std::to_string(time.time_since_epoch().count()); }

// The next blank-separated number of `line`, moving past it.
template <typename T> std::optional<T> Next(std::string_view& line) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    T value{};
    // A number too big for T is an error, so 256 read as a std::uint8_t gives nothing. Text stuck
    // to a number, as in "12x", is left in `line` for the caller's next read or its empty() check
    // to refuse.
    const auto [end, error] = std::from_chars(line.data() + first, line.data() + line.size(), value);
    if (error != std::errc())
        return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return value;
}

// Without a newline both arguments stay untouched. When that ends the loop in ParseLedgerRecord,
// `line` is the used-up rest of the line before, not "end", and the record is refused.
bool TakeLine(std::string_view& text, std::string_view& line) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

} // namespace

std::string LedgerRecordText(std::string_view device, std::span<const Unanswered> owed, LedgerClocks now) {
    std::string text(kHeading);
    text += "device " + std::string(device) + '\n';
    text += "clocks " + Ticks(now.steady) + ' ' + Ticks(now.wall) + '\n';
    for (const Unanswered& request : owed)
        text += Ticks(request.sent) + ' ' + std::to_string(request.station) + ' ' +
                std::to_string(request.function) + ' ' + std::to_string(request.dataBytes) + '\n';
    return text + "end\n";
}

std::vector<Unanswered> ParseLedgerRecord(std::string_view text, std::string_view device, LedgerClocks now) {
    using Steady = RequestLedger::Clock;
    using Wall = std::chrono::system_clock;
    std::string_view line;
    if (!text.starts_with(kHeading))
        return {};
    text.remove_prefix(kHeading.size());
    if (!TakeLine(text, line) || line != "device " + std::string(device) || !TakeLine(text, line) ||
        !line.starts_with("clocks "))
        return {};
    line.remove_prefix(7);
    const auto steady = Next<Steady::rep>(line);
    const auto wall = Next<Wall::rep>(line);
    if (!steady || !wall || !line.empty())
        return {};
    const auto steadyGone = now.steady - Steady::time_point(Steady::duration(*steady));
    const auto wallGone = now.wall - Wall::time_point(Wall::duration(*wall));
    // Less steady time than the record's means the clock began again. Otherwise both clocks must
    // have moved alike: 600 s steady against 3600 s wall is refused, while a gap of exactly 2 s
    // still passes.
    if (steadyGone < Steady::duration::zero() || steadyGone - wallGone > kClockAgreement ||
        wallGone - steadyGone > kClockAgreement)
        return {};
    std::vector<Unanswered> owed;
    while (TakeLine(text, line) && line != "end") {
        const auto sent = Next<Steady::rep>(line);
        const auto station = Next<std::uint8_t>(line);
        const auto function = Next<std::uint8_t>(line);
        const auto dataBytes = Next<std::uint8_t>(line);
        if (!sent || !station || !function || !dataBytes || !line.empty())
            return {};
        owed.push_back({*station, *function, *dataBytes, Steady::time_point(Steady::duration(*sent))});
    }
    // A record cut short (a program that died writing it) says nothing for sure.
    if (line != "end" || !text.empty())
        return {};
    return owed;
}

} // namespace hq5n::protocol
