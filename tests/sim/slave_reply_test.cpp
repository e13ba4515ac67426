/*
 * Feeds request frames to SlaveReply and compares the frames it returns, where an empty frame
 * stands for silence. Most tests go through Reply, which answers from a block of counting bytes
 * and turns the result into hex text, so that a failure shows which bytes were taken. The last
 * test uses real values instead and sends the reply on through the window's decoder, whose state
 * is shared and so has to be reset first.
 */
#include "dialog/decode_reply.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "sim/moving_values.h"
#include "sim/slave_reply.h"
#include "support/frames.h"
#include "support/known_values.h"
#include "support/window_state_reset.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace hq5n::dialog;
using namespace hq5n::sim;
using namespace hq5n::protocol;

namespace {

// Byte n of this block is n, so that every reply shows which bytes it was cut from.
ValueBlock CountingBlock() {
    ValueBlock block{};
    std::iota(block.begin(), block.end(), std::uint8_t{0});
    return block;
}

std::string Reply(const Bytes& request, const SlaveSettings& settings = {}) {
    return ToHex(SlaveReply(request, CountingBlock(), settings));
}

// The start address counts bytes while the count is in registers of two bytes: start 04 with count
// 2 returns bytes 04 to 07. The block ends at byte 21 hex, so one register at 20 still fits and
// two do not. A refusal carries the function code with its top bit set, 03 as 83 and 06 as 86.
TEST(SlaveReply, AnswersWithTheTransmittersByteAddressing) {
    const struct {
        const char* name;
        const char* request; // without CRC
        const char* reply;   // without CRC; empty for silence
    } rows[] = {
        {"instantaneous flow", "01 03 00 00 00 02", "01 03 04 00 01 02 03"},
        {"working flow starts at byte 4", "01 03 00 04 00 02", "01 03 04 04 05 06 07"},
        {"current", "01 03 00 1C 00 02", "01 03 04 1C 1D 1E 1F"},
        {"unit register", "01 03 00 20 00 01", "01 03 02 20 21"},
        {"all values", "01 03 00 00 00 11",
         "01 03 22 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
         "1E 1F "
         "20 21"},
        {"address 0 is answered with the own address", "00 03 00 20 00 01", "01 03 02 20 21"},
        {"another station's request", "02 03 00 00 00 02", ""},
        {"write single register", "01 06 00 00 00 01", "01 86 01"},
        {"read past the value block", "01 03 00 20 00 02", "01 83 02"},
        {"start beyond the block", "01 03 01 00 00 01", "01 83 02"},
        {"count of zero", "01 03 00 00 00 00", "01 83 03"},
    };
    for (const auto& row : rows) {
        // Silence must stay an empty string here, since WithCrc would turn an empty frame into the
        // two bytes FF FF.
        const std::string expected = *row.reply ? ToHex(WithCrc(row.reply)) : "";
        EXPECT_EQ(Reply(WithCrc(row.request)), expected) << row.name;
    }
}

TEST(SlaveReply, IgnoresFramesAsASlaveMust) {
    Bytes badCrc = WithCrc("01 03 00 00 00 02");
    // Byte 7 is the last of the request, the high byte of its CRC, so the fields themselves stay
    // valid.
    badCrc[7] ^= 0x01;
    EXPECT_EQ(Reply(badCrc), "");
    EXPECT_EQ(Reply(Hex("01 03 00")), "");
    EXPECT_EQ(Reply({}), "");

    SlaveSettings broadcastSilent;
    broadcastSilent.answerAddressZero = false;
    EXPECT_EQ(Reply(WithCrc("00 03 00 00 00 02"), broadcastSilent), "");

    SlaveSettings bus;
    // The first station is not the lowest, which shows that the order of the list decides who
    // answers address 0.
    bus.stations = {7, 3, 5};
    EXPECT_EQ(Reply(WithCrc("07 03 00 20 00 01"), bus), ToHex(WithCrc("07 03 02 20 21")));
    EXPECT_EQ(Reply(WithCrc("05 03 00 20 00 01"), bus), ToHex(WithCrc("05 03 02 20 21")));
    EXPECT_EQ(Reply(WithCrc("01 03 00 20 00 01"), bus), "");
    // Station 4 lies between 3 and 5 but is not listed: the stations are a set, not a range.
    EXPECT_EQ(Reply(WithCrc("04 03 00 20 00 01"), bus), "");
    // Address 0 is answered by the bus's first transmitter, under its own address.
    EXPECT_EQ(Reply(WithCrc("00 03 00 20 00 01"), bus), ToHex(WithCrc("07 03 02 20 21")));
}

TEST(SlaveReply, FaultModesMisbehaveAsNamed) {
    const Bytes request = WithCrc("01 03 00 00 00 02");
    const Bytes good = WithCrc("01 03 04 00 01 02 03");
    auto with = [](Fault fault) {
        SlaveSettings settings;
        settings.fault = fault;
        settings.exceptionCode = 6;
        return settings;
    };

    EXPECT_EQ(Reply(request, with(Fault::Silent)), "");
    EXPECT_EQ(Reply(request, with(Fault::Exception)), ToHex(WithCrc("01 83 06")));
    // The four bytes are 01 03 04 00: the header announces four data bytes, but only one follows.
    EXPECT_EQ(Reply(request, with(Fault::Truncated)), ToHex(Bytes(good.begin(), good.begin() + 4)));

    Bytes corrupt = good;
    corrupt.back() ^= 0xFF;
    EXPECT_EQ(Reply(request, with(Fault::BadCrc)), ToHex(corrupt));

    // Garbage has no fixed content to compare with, so the test asks for the right length, a
    // different frame and a refusal by the decoder.
    const Bytes garbage = SlaveReply(request, CountingBlock(), with(Fault::Garbage));
    EXPECT_EQ(garbage.size(), good.size());
    EXPECT_NE(garbage, good);
    EXPECT_FALSE(
        DecodeReply(QK_INSTANT_FLOW, garbage.data(), static_cast<int>(garbage.size())).IsDataReply());
}

TEST(SlaveReply, ValuesSurviveTheRoundTripThroughTheDecoder) {
    ResetWindowState();
    const Bytes reply =
        SlaveReply(WithCrc("01 03 00 00 00 11"), EncodeValueBlock(ValuesAt(0, KnownValues())), {});
    ASSERT_TRUE(DecodeReply(QK_ALL, reply.data(), static_cast<int>(reply.size())).IsDataReply());
    // ValueText is given only the kind, so it shows what DecodeReply stored from the one reply
    // that carried all values.
    for (const QueryKind k : kSingleValueKinds)
        EXPECT_EQ(ValueText(k), kKnownTexts[static_cast<std::size_t>(k)]) << "kind " << k;
}

} // namespace
