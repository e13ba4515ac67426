#include "protocol/frame_trace.h"

#include <array>
#include <cstdio>
#include <ctime>

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                     utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                     utc.tm_sec, static_cast<int>(millis % 1000));
    return std::string(text.data(), static_cast<std::size_t>(length));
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
