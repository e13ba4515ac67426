#include "protocol/frame_trace.h"

#include <ctime>

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Written digit by digit: a poll stamps every reading, and printf is the dearest part of it.
    std::string text = "0000-00-00T00:00:00.000Z";
    auto put = [&text](std::size_t end, long value, int digits) {
        for (int i = 1; i <= digits; ++i, value /= 10)
            text[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(4, utc.tm_year + 1900, 4);
    put(7, utc.tm_mon + 1, 2);
    put(10, utc.tm_mday, 2);
    put(13, utc.tm_hour, 2);
    put(16, utc.tm_min, 2);
    put(19, utc.tm_sec, 2);
    put(23, static_cast<long>(millis % 1000), 3);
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
