// The end-of-poll summary's arithmetic: exact counts, and percentiles within the histogram's 1 %.

#include "cli/line_health.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

using namespace hq5n::cli;
using namespace hq5n::protocol;
using namespace hq5n::reader;

namespace {

// The time is cut to whole microseconds, so the whole milliseconds used below stay exact: 38 ms
// becomes 38000 µs.
Reading Answered(std::uint8_t station, double ms) {
    Reading reading;
    reading.station = station;
    reading.answeredBy = station;
    reading.responseTime = std::chrono::microseconds(static_cast<long long>(ms * 1000));
    return reading;
}

// Sets no response time, so a station with only such readings has none to summarise.
Reading Failed(std::uint8_t station, ReadingError error) {
    Reading reading;
    reading.station = station;
    reading.error = error;
    return reading;
}

TEST(LineHealth, CountsEachStationsFailuresAndPlacesItsPercentiles) {
    // 37 and 200 share no factor, so (i * 37) % 200 + 1 gives each value from 1 to 200 once: i =
    // 0, 1, 6 give 1, 38, 23.
    LineHealth health;
    // 1 to 200 ms in a shuffled order: the median is 100, the 95th percentile 190.
    for (int i = 0; i < 200; ++i)
        health.Add(Answered(3, (i * 37) % 200 + 1));
    health.Add(Failed(3, ReadingError::NoResponse));
    health.Add(Failed(3, ReadingError::BadCrc));
    health.Add(Failed(3, ReadingError::NoResponse));
    health.Add(Failed(9, ReadingError::Exception));
    const std::vector<std::string> lines = health.Summary();
    ASSERT_EQ(lines.size(), 2u);
    const QString three = QString::fromStdString(lines[0]);
    // 200 answered and 3 failed make 203; the two no-response failures were added apart but count
    // together.
    EXPECT_TRUE(three.startsWith("station 3: 203 readings, 3 failed (no-response 2, bad-crc 1); response"))
        << lines[0];
    const QRegularExpressionMatch times =
        QRegularExpression(R"(min/median/95%/max ([0-9.]+)/([0-9.]+)/([0-9.]+)/([0-9.]+) ms)").match(three);
    ASSERT_TRUE(times.hasMatch()) << lines[0];
    // The extremes must be exact, while the percentiles may be off by 1 %: 1.0 at 100, 1.9 at 190.
    EXPECT_DOUBLE_EQ(times.captured(1).toDouble(), 1.0);
    EXPECT_NEAR(times.captured(2).toDouble(), 100, 1.0);
    EXPECT_NEAR(times.captured(3).toDouble(), 190, 1.9);
    EXPECT_DOUBLE_EQ(times.captured(4).toDouble(), 200.0);
    // Comparing the whole line also rules out a trailing response part.
    EXPECT_EQ(lines[1], "station 9: 1 reading, 1 failed (exception 1)") << "no reply, no times";
    EXPECT_TRUE(LineHealth().Summary().empty());
}

} // namespace
