/*
 * Calls ValuesAt with a time in seconds, a set of fixed values and a station number, and holds the
 * transmitter values it returns against rules a working meter keeps. One test follows single
 * stations through an hour, one compares stations at the same moment, and one pins two values. No
 * state passes between the tests.
 */
#include "sim/moving_values.h"

#include <gtest/gtest.h>

#include <utility>

using namespace hq5n::sim;
using namespace hq5n::protocol;

namespace {

TEST(MovingValues, BehaveLikeAFlowMeterOnALiveLine) {
    // Station 1 and two others of a bus, whose mean flows are 1 m3/h apart per station.
    for (const auto& [station, meanFlow] :
         {std::pair<std::uint8_t, double>{1, 12.5}, {3, 14.5}, {10, 21.5}}) {
        SCOPED_TRACE(testing::Message() << "station " << int{station});
        double lastTotal = 0;
        double lastFlow = 0;
        bool flowMoved = false;
        // 7.5 has an exact binary form, so the steps add up without rounding and the last sample
        // falls exactly on 3600.
        for (double seconds = 0; seconds <= 3600; seconds += 7.5) {
            const TransmitterValues v = ValuesAt(seconds, {}, station);
            // The total is split into thousands and a rest below 1000: 42 and 123.456 make
            // 42123.456.
            const double total = v[QK_TOTAL_HIGH] * 1000.0 + v[QK_TOTAL_LOW];
            EXPECT_GT(v[QK_INSTANT_FLOW], 0);
            EXPECT_GE(total, lastTotal) << "the totalizer never runs backwards, at " << seconds << " s";
            // 25 m3/h is full scale, so a flow of 12.5 gives 4 + 16 * 0.5 = 12 mA.
            EXPECT_NEAR(v[QK_CURRENT], 4.0 + 16.0 * v[QK_INSTANT_FLOW] / 25.0, 1e-9)
                << "4-20 mA follows the flow";
            EXPECT_GE(v[QK_CURRENT], 4.0);
            EXPECT_LE(v[QK_CURRENT], 20.0);
            EXPECT_LT(v[QK_TOTAL_LOW], 1000.0);
            EXPECT_EQ(v[QK_UNIT], 0) << "m3/h";
            // lastFlow starts at 0, so without the seconds > 0 test the first sample would already
            // count as movement.
            flowMoved = flowMoved || (seconds > 0 && v[QK_INSTANT_FLOW] != lastFlow);
            lastTotal = total;
            lastFlow = v[QK_INSTANT_FLOW];
        }
        EXPECT_TRUE(flowMoved);
        // An hour at the mean flow adds the mean flow's volume, whatever the phase.
        const TransmitterValues start = ValuesAt(0, {}, station);
        const TransmitterValues hour = ValuesAt(3600, {}, station);
        const double added =
            (hour[QK_TOTAL_HIGH] - start[QK_TOTAL_HIGH]) * 1000.0 + hour[QK_TOTAL_LOW] - start[QK_TOTAL_LOW];
        EXPECT_NEAR(added, meanFlow, 0.01);
    }
}

TEST(MovingValues, TenStationsInARowShowTenDifferentFlowsAndTotals) {
    for (const double seconds : {0.0, 42.0}) {
        for (int a = 1; a <= 10; ++a) {
            for (int b = a + 1; b <= 10; ++b) {
                const TransmitterValues va = ValuesAt(seconds, {}, static_cast<std::uint8_t>(a));
                const TransmitterValues vb = ValuesAt(seconds, {}, static_cast<std::uint8_t>(b));
                EXPECT_NE(va[QK_INSTANT_FLOW], vb[QK_INSTANT_FLOW]) << a << " and " << b;
                EXPECT_NE(va[QK_TOTAL_HIGH], vb[QK_TOTAL_HIGH]) << a << " and " << b;
            }
        }
    }
}

TEST(MovingValues, FixedValuesHold) {
    FixedValues fixed;
    fixed[QK_TEMPERATURE] = -40.0;
    fixed[QK_UNIT] = 4;
    for (double seconds : {0.0, 10.0, 1000.0}) {
        EXPECT_EQ(ValuesAt(seconds, fixed)[QK_TEMPERATURE], -40.0);
        EXPECT_EQ(ValuesAt(seconds, fixed)[QK_UNIT], 4);
    }
}

} // namespace
