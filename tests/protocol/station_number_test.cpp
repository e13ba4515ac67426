#include "protocol/station_number.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;

namespace {

TEST(ParseStation, AcceptsOnlyAWholeNumberFrom0To255) {
    const struct {
        const char* text;
        std::optional<int> station;
    } rows[] = {
        {"0", 0},
        {"1", 1},
        {"255", 255},
        {" 7", 7},
        {"12 ", 12},
        {"\t 42 \t", 42},
        {"007", 7},
        {"256", std::nullopt},
        {"300", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ParseStation(row.text), row.station) << "'" << row.text << "'";
}

} // namespace
