/*
 * Pins down the bytes of outgoing requests and the checksum that closes them. Request frames are
 * compared with fixed hex text, and CRC16 with a separate bitwise Modbus calculation from the test
 * support code.
 */
#include "protocol/crc16.h"
#include "protocol/request_table.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <random>

using namespace hq5n::protocol;

namespace {

// The start address goes up by 4 from one kind to the next, while the count is in registers of 2
// bytes: 2 for a value, 1 for the unit. For QK_ALL, 11 hex is 17 registers, the 34 data bytes of a
// full reply.
TEST(RequestFrames, EveryKindForStationOne) {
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
        EXPECT_EQ(ToHex(MakeRequest(row.kind, 1).data(), 8), row.frame) << "kind " << row.kind;
}

TEST(Crc16, OverNothingIsTheInitialValue) { EXPECT_EQ(CRC16(nullptr, 0), 0xFFFF); }

TEST(Crc16, PlacedAndCheckedInLineOrder) {
    // The two zeros at the end are the room PlaceCrc fills in; it does not lengthen the frame.
    Bytes frame = Hex("01 03 02 12 34 00 00");
    PlaceCrc(frame);
    EXPECT_EQ(frame, WithCrc("01 03 02 12 34"));
    EXPECT_TRUE(CrcMatches(frame, 5));
    frame[3] ^= 0x01;
    EXPECT_FALSE(CrcMatches(frame, 5));
    EXPECT_FALSE(CrcMatches(frame, 6)) << "too short for a CRC after 6 bytes";
}

TEST(Crc16, IsModbusCrcWithItsBytesExchanged) {
    std::mt19937 random(20261222);
    // Draws int because the standard does not allow a byte type as the distribution's result.
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length : {1u, 2u, 6u, 37u, 256u, 1000u}) {
        Bytes data(length);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(byte(random));
        const std::uint16_t reference = BitwiseModbusCrc(data.data(), data.size());
        // A Modbus CRC of 0xC085 becomes 0x85C0, which reads in the order the bytes go out: 85,
        // then C0.
        const std::uint16_t swapped = static_cast<std::uint16_t>((reference & 0xFF) << 8 | reference >> 8);
        EXPECT_EQ(CRC16(data.data(), static_cast<std::uint16_t>(length)), swapped) << "length " << length;
    }
}

} // namespace
