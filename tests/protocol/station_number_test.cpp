/*
 * Checks how typed station numbers and station lists are read. Both parsers give a result only if
 * the whole text is valid, and no value otherwise, never a part of it.
 */
#include "protocol/station_number.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;

namespace {

// 0 is a station of its own, so a refusal has to be an empty optional and not 0. Blanks around the
// number and leading zeros pass, but signs do not, and 99999999999 must be refused, not cut down
// to fit.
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

// The order typed is kept, so 9,2 stays 9, 2. A station named twice refuses the whole list, also
// when a range covers it, as in 1-3,2.
TEST(ParseStationList, TakesNumbersAndAscendingRangesEachOnce) {
    using List = std::vector<std::uint8_t>;
    const struct {
        const char* text;
        std::optional<List> stations;
    } rows[] = {
        {"1", List{1}},          {"1,3,5-9", List{1, 3, 5, 6, 7, 8, 9}},
        {"9,2", List{9, 2}},     {" 4 - 6 ", List{4, 5, 6}},
        {"7-7", List{7}},        {"9-5", std::nullopt},
        {"1,1", std::nullopt},   {"1-3,2", std::nullopt},
        {"1,", std::nullopt},    {",1", std::nullopt},
        {"1-", std::nullopt},    {"-3", std::nullopt},
        {"1-3-5", std::nullopt}, {"250-256", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ParseStationList(row.text), row.stations) << "'" << row.text << "'";
    // The widest list there is, without a counter that wraps at 255.
    EXPECT_EQ(ParseStationList("0-255").value_or(List{}).size(), 256u);
}

} // namespace
