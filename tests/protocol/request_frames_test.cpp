#include "protocol/build_request.h"
#include "protocol/crc16.h"
#include "protocol/protocol_state.h"
#include "protocol/request_table.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class RequestFrames : public ::testing::Test {
  protected:
    void SetUp() override { ResetProtocolState(); }

    static std::string Build(int kind, int station) {
        g_nQueryKind = kind;
        g_nStation = station;
        return ToHex(BuildRequest(), 8);
    }
};

TEST_F(RequestFrames, EveryKindForStationOne) {
    const struct {
        QueryKind kind;
        const char* frame;
    } rows[] = {
        {QK_INSTANT_FLOW, "01 03 00 00 00 02 C4 0B"}, {QK_WORKING_FLOW, "01 03 00 04 00 02 85 CA"},
        {QK_TOTAL_LOW, "01 03 00 08 00 02 45 C9"},    {QK_TOTAL_HIGH, "01 03 00 0C 00 02 04 08"},
        {QK_TEMPERATURE, "01 03 00 10 00 02 C5 CE"},  {QK_PRESSURE, "01 03 00 14 00 02 84 0F"},
        {QK_FREQUENCY, "01 03 00 18 00 02 44 0C"},    {QK_CURRENT, "01 03 00 1C 00 02 05 CD"},
        {QK_UNIT, "01 03 00 20 00 01 85 C0"},         {QK_ALL, "01 03 00 00 00 11 85 C6"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Build(row.kind, 1), row.frame) << "kind " << row.kind;
}

TEST_F(RequestFrames, StationContributesOnlyItsLowByte) {
    const struct {
        int station;
        const char* frame;
    } rows[] = {
        {0, "00 03 00 00 00 02 C5 DA"},
        {256, "00 03 00 00 00 02 C5 DA"},
        {300, "2C 03 00 00 00 02 C2 76"},
        {-1, "FF 03 00 00 00 02 D1 D5"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Build(QK_INSTANT_FLOW, row.station), row.frame) << "station " << row.station;
}

TEST_F(RequestFrames, EntryIsCompletedInPlaceAndRebuiltOnEveryUse) {
    const std::uint8_t* first = BuildRequest();
    EXPECT_EQ(first, g_RequestTable[QK_INSTANT_FLOW].data()) << "the sent frame is the table entry itself";

    EXPECT_EQ(Build(QK_INSTANT_FLOW, 1), "01 03 00 00 00 02 C4 0B");
    Build(QK_ALL, 5);
    EXPECT_EQ(ToHex(g_RequestTable[QK_INSTANT_FLOW].data(), 8), "01 03 00 00 00 02 C4 0B")
        << "building another kind leaves this entry as last built";
    EXPECT_EQ(Build(QK_INSTANT_FLOW, 5).substr(0, 2), "05") << "a station change shows in the next frame";
    EXPECT_EQ(ToHex(g_RequestTable[QK_INSTANT_FLOW].data(), 8), ToHex(WithCrc("05 03 00 00 00 02")));
}

TEST(Crc16, OverNothingIsTheInitialValue) { EXPECT_EQ(CRC16(nullptr, 0), 0xFFFF); }

TEST(Crc16, IsModbusCrcWithItsBytesExchanged) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length : {1u, 2u, 6u, 37u, 256u, 1000u}) {
        Bytes data(length);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(byte(random));
        const std::uint16_t reference = BitwiseModbusCrc(data.data(), data.size());
        const std::uint16_t swapped = static_cast<std::uint16_t>((reference & 0xFF) << 8 | reference >> 8);
        EXPECT_EQ(CRC16(data.data(), static_cast<std::uint16_t>(length)), swapped) << "length " << length;
    }
}

} // namespace
