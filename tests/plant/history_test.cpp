// The plant's history: what each tier keeps, for how long, and what a trend draws from it.

#include "plant/history.h"
#include "plant_readings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace hq5n::plant;
using namespace hq5n::protocol;

namespace {

constexpr long long kMinute = 60'000;
constexpr long long kHour = 60 * kMinute;
// The start of a six-hour bucket, some day in 2026.
constexpr long long kStart = 1'789'992'000'000;
static_assert(kStart % (6 * kHour) == 0);

class HistoryTest : public ::testing::Test {
  protected:
    std::unique_ptr<History> Open(Retention retention = {}) {
        auto history = History::Open(folder.filePath("line.history").toStdString(), retention);
        EXPECT_TRUE(history) << history.Reason();
        return history ? std::move(*history) : nullptr;
    }
    static void Temperature(History& history, long long ms, float value) {
        history.Add(Values(1, ms, {{QK_TEMPERATURE, value}}, QK_TEMPERATURE));
    }
    QTemporaryDir folder;
};

std::optional<double> Mean(const std::vector<TrendPoint>& points, long long ms) {
    for (const TrendPoint& point : points)
        if (point.ms == ms)
            return point.mean;
    ADD_FAILURE() << "no point at " << ms;
    return std::nullopt;
}

TEST_F(HistoryTest, EachBucketHoldsItsMeanLowestAndHighestAndFailuresAreGaps) {
    auto history = Open();
    Temperature(*history, kStart, 10.0f);
    Temperature(*history, kStart + 10'000, 20.5f);
    Temperature(*history, kStart + 20'000, 30.0f);
    // The next minute: one failed reading of every kind, nothing else.
    history->Add(Failed(1, kStart + kMinute + 5'000, QK_ALL, ReadingError::NoResponse));
    Temperature(*history, kStart + 2 * kMinute, -5.0f);
    history->Flush();

    const auto day = history->Trend(1, QK_TEMPERATURE, Span::Day, At(kStart + 3 * kMinute));
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day[0].ms, kStart);
    EXPECT_DOUBLE_EQ(*day[0].mean, 60.5 / 3);
    EXPECT_DOUBLE_EQ(*day[0].low, 10.0);
    EXPECT_DOUBLE_EQ(*day[0].high, 30.0);
    EXPECT_FALSE(day[1].mean) << "a minute of failures alone is a gap";
    EXPECT_DOUBLE_EQ(*day[2].mean, -5.0);

    // Every reading as it came, the failed one a gap where it was read; the value exactly the one
    // the transmitter sent, not a float widened.
    const auto hour = history->Trend(1, QK_TEMPERATURE, Span::Hour, At(kStart + 3 * kMinute));
    ASSERT_EQ(hour.size(), 5u);
    EXPECT_EQ(*hour[1].mean, 20.5);
    EXPECT_EQ(hour[3].ms, kStart + kMinute + 5'000);
    EXPECT_FALSE(hour[3].mean);
    // Another station, another quantity: nothing of this one's.
    EXPECT_TRUE(history->Trend(2, QK_TEMPERATURE, Span::Day, At(kStart + 3 * kMinute)).empty());
    EXPECT_EQ(history->Trend(1, QK_PRESSURE, Span::Day, At(kStart + 3 * kMinute)).size(), 1u)
        << "the failed reading of every kind is a gap in each";
}

TEST_F(HistoryTest, ATimeWithoutReadingsIsAGapAndLongerSpansAreDrawnFromCoarserBuckets) {
    auto history = Open();
    for (long long minute = 0; minute < 30; ++minute)
        if (minute < 10 || minute >= 20) // the poll was stopped for ten minutes
            Temperature(*history, kStart + minute * kMinute, static_cast<float>(minute));
    history->Flush();
    const auto day = history->Trend(1, QK_TEMPERATURE, Span::Day, At(kStart + kHour));
    ASSERT_EQ(day.size(), 21u);
    EXPECT_EQ(day[10].ms, kStart + 10 * kMinute);
    EXPECT_FALSE(day[10].mean);
    EXPECT_EQ(*day[11].mean, 20.0);

    // A week in ten-minute buckets: 0–9, then the gap, then 20–29.
    const auto week = history->Trend(1, QK_TEMPERATURE, Span::Week, At(kStart + kHour));
    ASSERT_EQ(week.size(), 3u);
    EXPECT_DOUBLE_EQ(*week[0].mean, 4.5);
    EXPECT_EQ(*week[0].low, 0.0);
    EXPECT_EQ(*week[0].high, 9.0);
    EXPECT_FALSE(week[1].mean);
    EXPECT_DOUBLE_EQ(*Mean(week, week[2].ms), 24.5);
    // A year in six-hour buckets: the whole half hour in one.
    const auto year = history->Trend(1, QK_TEMPERATURE, Span::Year, At(kStart + kHour));
    ASSERT_EQ(year.size(), 1u);
    EXPECT_DOUBLE_EQ(*year[0].mean, (45.0 + 245.0) / 20);
}

TEST_F(HistoryTest, EachTierLetsGoOfWhatIsOlderThanItKeeps) {
    Retention short_;
    short_.readings = std::chrono::minutes(10);
    short_.minutes = std::chrono::hours(2);
    short_.hours = std::chrono::hours(24);
    auto history = Open(short_);
    // A reading a minute for three days.
    for (long long minute = 0; minute < 3 * 24 * 60; ++minute)
        Temperature(*history, kStart + minute * kMinute, 1.0f);
    history->Flush();
    const long long end = kStart + 3 * 24 * kHour;
    // Counted back from the newest reading, a minute before the end, each edge kept.
    EXPECT_EQ(history->Trend(1, QK_TEMPERATURE, Span::Hour, At(end)).size(), 11u);
    EXPECT_EQ(history->Trend(1, QK_TEMPERATURE, Span::Day, At(end)).size(), 121u);
    EXPECT_EQ(history->Trend(1, QK_TEMPERATURE, Span::Year, At(end)).size(), 4u)
        << "24 hours in 6-hour buckets";
}

TEST_F(HistoryTest, OutlivesARestartAndIsHeldByOneRunAtATime) {
    {
        auto history = Open();
        Temperature(*history, kStart, 7.0f);
        auto second = History::Open(folder.filePath("line.history").toStdString());
        ASSERT_FALSE(second);
        EXPECT_NE(second.Reason().find("another running hq5n-query"), std::string::npos) << second.Reason();
    } // written as it closes, unflushed
    auto history = Open();
    const auto points = history->Trend(1, QK_TEMPERATURE, Span::Hour, At(kStart + kMinute));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(*points[0].mean, 7.0);
}

TEST(TrendSpan, IsNamedAsThePageAsksForIt) {
    EXPECT_EQ(SpanNamed("hour"), Span::Hour);
    EXPECT_EQ(SpanNamed("year"), Span::Year);
    EXPECT_FALSE(SpanNamed("month"));
    EXPECT_FALSE(SpanNamed(""));
}

} // namespace
