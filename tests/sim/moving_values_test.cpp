#include "sim/moving_values.h"

#include <gtest/gtest.h>

using namespace hq5n::sim;
using namespace hq5n::protocol;

namespace {

TEST(MovingValues, BehaveLikeAFlowMeterOnALiveLine) {
    double lastTotal = 0;
    double lastFlow = 0;
    bool flowMoved = false;
    for (double seconds = 0; seconds <= 3600; seconds += 7.5) {
        const TransmitterValues v = ValuesAt(seconds);
        const double total = v[QK_TOTAL_HIGH] * 1000.0 + v[QK_TOTAL_LOW];
        EXPECT_GT(v[QK_INSTANT_FLOW], 0);
        EXPECT_GE(total, lastTotal) << "the totalizer never runs backwards, at " << seconds << " s";
        EXPECT_NEAR(v[QK_CURRENT], 4.0 + 16.0 * v[QK_INSTANT_FLOW] / 25.0, 1e-9)
            << "4-20 mA follows the flow";
        EXPECT_GE(v[QK_CURRENT], 4.0);
        EXPECT_LE(v[QK_CURRENT], 20.0);
        EXPECT_LT(v[QK_TOTAL_LOW], 1000.0);
        EXPECT_EQ(v[QK_UNIT], 0) << "m3/h";
        flowMoved = flowMoved || (seconds > 0 && v[QK_INSTANT_FLOW] != lastFlow);
        lastTotal = total;
        lastFlow = v[QK_INSTANT_FLOW];
    }
    EXPECT_TRUE(flowMoved);
    // An hour at a mean of 12.5 m3/h adds about 12.5 m3.
    const TransmitterValues start = ValuesAt(0);
    const TransmitterValues hour = ValuesAt(3600);
    const double added =
        (hour[QK_TOTAL_HIGH] - start[QK_TOTAL_HIGH]) * 1000.0 + hour[QK_TOTAL_LOW] - start[QK_TOTAL_LOW];
    EXPECT_NEAR(added, 12.5, 0.01);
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
