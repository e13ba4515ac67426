#include "protocol/frame_trace.h"

namespace hq5n::protocol {

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // The calendar from the clock itself: no C library call, the same on every platform.
    const auto millis = floor<milliseconds>(time);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const hh_mm_ss clock{millis - day};
    // Written digit by digit: a poll stamps every reading, and printf is the dearest part of it.
    std::string text = "0000-00-00T00:00:00.000Z";
    auto put = [&text](std::size_t end, long value, int digits) {
        for (int i = 1; i <= digits; ++i, value /= 10)
            text[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(4, static_cast<int>(date.year()), 4);
    put(7, static_cast<long>(static_cast<unsigned>(date.month())), 2);
    put(10, static_cast<long>(static_cast<unsigned>(date.day())), 2);
    put(13, static_cast<long>(clock.hours().count()), 2);
    put(16, static_cast<long>(clock.minutes().count()), 2);
    put(19, static_cast<long>(clock.seconds().count()), 2);
    put(23, static_cast<long>(clock.subseconds().count()), 3);
    return text;
}

std::string TraceLine(std::chrono::system_clock::time_point time, char direction,
                      std::span<const std::uint8_t> bytes, std::string_view note) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = UtcTimestamp(time) + ' ' + direction;
    for (const std::uint8_t byte : bytes) {
        line += ' ';
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    }
    line += note;
    line += '\n';
    return line;
}

} // namespace hq5n::protocol
