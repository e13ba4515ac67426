// The figures Prometheus scrapes: names in base units, values converted, counters and histogram
// as the exposition format has them, and what promtool says of the whole.

#include "plant/metrics.h"
#include "plant_readings.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace hq5n::plant;
using namespace hq5n::protocol;

namespace {

std::string Board(std::optional<std::size_t> outbox) {
    StationBoard board;
    // Station 1 in m3/h, station 3 in t/m: each flow gauge named by what it measures.
    board.Add(Values(
        1, 1000,
        {{QK_INSTANT_FLOW, 36.0f}, {QK_PRESSURE, 101.3f}, {QK_CURRENT, 12.0f}, {QK_UNIT, UnitCode{0}}}));
    board.Add(Failed(3, 200, QK_ALL, ReadingError::NoResponse));
    board.Add(Failed(3, 300, QK_ALL, ReadingError::NoResponse));
    board.Add(Failed(3, 400, QK_ALL, ReadingError::BadCrc));
    board.Add(Values(3, 1000, {{QK_INSTANT_FLOW, 0.6f}, {QK_TOTAL_HIGH, Count{42}}, {QK_UNIT, UnitCode{5}}}));
    // A flow whose unit was never read: no gauge, since there is no unit to name it by.
    board.Add(Values(4, 1000, {{QK_INSTANT_FLOW, 5.0f}, {QK_TEMPERATURE, -10.0f}}, QK_ALL));
    // A pressure read, then its reading failed: the transmitter's pressure is not known now.
    board.Add(Values(5, 1000, {{QK_PRESSURE, 99.0f}, {QK_CURRENT, 4.0f}}, QK_ALL));
    board.Add(Failed(5, 2000, QK_PRESSURE, ReadingError::NoResponse));
    return MetricsText(board.Snapshot(At(5000)), outbox);
}

TEST(Metrics, EachQuantityIsAGaugeInItsBaseUnitAndEachFailureCountedByKind) {
    const std::string text = Board(12);
    for (const char* line : {
             "hq5n_instant_flow_cubic_meters_per_second{station=\"1\"} 0.01\n",
             "hq5n_instant_flow_grams_per_second{station=\"3\"} 10000\n",
             "hq5n_pressure_pascals{station=\"1\"} 101300\n",
             "hq5n_current_amperes{station=\"1\"} 0.012\n",
             "hq5n_total_high{station=\"3\"} 42\n",
             "hq5n_temperature_celsius{station=\"4\"} -10\n",
             "hq5n_up{station=\"1\"} 1\n",
             "hq5n_up{station=\"3\"} 1\n",
             "hq5n_up{station=\"5\"} 0\n",
             "hq5n_readings_total{station=\"3\"} 4\n",
             "hq5n_reading_failures_total{station=\"3\",problem=\"no-response\"} 2\n",
             "hq5n_reading_failures_total{station=\"3\",problem=\"bad-crc\"} 1\n",
             "hq5n_response_time_seconds_bucket{station=\"1\",le=\"0.025\"} 0\n",
             "hq5n_response_time_seconds_bucket{station=\"1\",le=\"0.05\"} 1\n",
             "hq5n_response_time_seconds_bucket{station=\"1\",le=\"+Inf\"} 1\n",
             "hq5n_response_time_seconds_count{station=\"3\"} 1\n",
             "hq5n_outbox_readings 12\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    EXPECT_EQ(text.find("station=\"4\"} 5"), std::string::npos) << "a flow without its unit:\n" << text;
    EXPECT_EQ(text.find("hq5n_pressure_pascals{station=\"5\"}"), std::string::npos)
        << "a value whose latest reading failed carried on:\n"
        << text;
    EXPECT_NE(text.find("hq5n_current_amperes{station=\"5\"} 0.004\n"), std::string::npos)
        << "the quantity that did not fail:\n"
        << text;
    EXPECT_EQ(Board(std::nullopt).find("hq5n_outbox"), std::string::npos) << "no broker, no outbox";
}

TEST(Metrics, PassPromtoolsCheck) {
    QProcess promtool;
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(5000))
        << "promtool is not installed (scripts/test installs prometheus)";
    promtool.write(QByteArray::fromStdString(Board(0)));
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0)
        << promtool.readAllStandardError().toStdString() << promtool.readAllStandardOutput().toStdString();
}

} // namespace
