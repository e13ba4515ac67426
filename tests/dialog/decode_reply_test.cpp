/*
 * Checks how DecodeReply turns a reply's bytes into the texts of the value boxes, or into an error
 * text that leaves those boxes alone. The fixture resets the window state and writes "old" into
 * each single-value text, so a box that was written can be told from one that was not. Most frames
 * get their checksum from WithCrc, so a faulty one is refused for the fault its row names and not
 * for a bad CRC. The station is left as the reset sets it, except where a test gives it a value of
 * its own.
 */
#include "dialog/decode_reply.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "protocol/query_kind.h"
#include "support/frames.h"
#include "support/window_state_reset.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

class DecodeReplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetWindowState();
        for (const QueryKind kind : kSingleValueKinds)
            ValueText(kind) = "old";
    }

    static ReplyOutcome Decode(QueryKind kind, const Bytes& reply) {
        return DecodeReply(kind, reply.data(), static_cast<int>(reply.size()));
    }

    // Holds only while no reply has been decoded successfully since SetUp, because a good one
    // replaces at least one "old".
    static void ExpectAllTextsUnchanged() {
        for (const QueryKind kind : kSingleValueKinds)
            EXPECT_EQ(ValueText(kind), "old") << "kind " << kind;
    }
};

TEST_F(DecodeReplyTest, SingleValueReplies) {
    // Measured values are big-endian floats, so 41 48 00 00 is 12.5. Totals are 32-bit integers:
    // 00 01 E2 40 is 123456, which the low total shows divided by 1000 and the high total as it
    // is. Read as signed, FF FF FF FF would show -0.001000 in the low total.
    const struct {
        QueryKind kind;
        const char* data;
        const char* shown;
    } rows[] = {
        {QK_INSTANT_FLOW, "41 48 00 00", "12.500000"},
        {QK_INSTANT_FLOW, "C0 50 00 00", "-3.250000"},
        {QK_PRESSURE, "42 CA A6 66", "101.324997"}, // the float, not 101.325
        {QK_WORKING_FLOW, "3F 80 00 00", "1.000000"},
        {QK_TEMPERATURE, "41 BB 33 33", "23.400000"},
        {QK_FREQUENCY, "00 00 00 00", "0.000000"},
        {QK_CURRENT, "41 80 00 00", "16.000000"},
        {QK_TOTAL_LOW, "00 01 E2 40", "123.456000"},
        {QK_TOTAL_HIGH, "00 01 E2 40", "123456.000000"},
        {QK_TOTAL_LOW, "FF FF FF FF", "4294967.295000"}, // unsigned
        {QK_TOTAL_HIGH, "FF FF FF FF", "4294967295.000000"},
        {QK_UNIT, "07 00", "kg/m"},
        {QK_UNIT, "00 07", "m3/h"}, // the low byte of the register is not the code
        {QK_UNIT, "08 00", "未知单位"},
        {QK_UNIT, "FF 00", "未知单位"},
    };
    for (const auto& row : rows) {
        // The previous row has overwritten its own kind's text. Without a fresh start, the
        // pressure row would find "-3.250000" in the flow text and fail the check on the other
        // kinds.
        SetUp();
        const Bytes data = Hex(row.data);
        // The third byte counts the data bytes: 4 for a float or a total, 2 for the unit register.
        Bytes reply = {0x01, 0x03, static_cast<std::uint8_t>(data.size())};
        reply.insert(reply.end(), data.begin(), data.end());
        const ReplyOutcome outcome = Decode(row.kind, WithCrc(reply));
        EXPECT_TRUE(outcome.IsDataReply()) << row.data << ": " << outcome.errorText;
        EXPECT_EQ(ValueText(row.kind), row.shown) << "kind " << row.kind << " data " << row.data;
        for (const QueryKind other : kSingleValueKinds) {
            if (other != row.kind) {
                EXPECT_EQ(ValueText(other), "old") << "a single-value reply touched kind " << other;
            }
        }
    }
}

TEST_F(DecodeReplyTest, AllValuesReplyFillsEveryTextFromItsByteOffset) {
    // The count 22 is hexadecimal for 34: eight values of 4 bytes and a unit register of 2. The
    // offsets beside the rows start at the first data byte, which is byte 3 of the frame.
    const Bytes reply = WithCrc("01 03 22"
                                " 41 48 00 00" // 0  instantaneous flow 12.5
                                " 41 58 00 00" // 4  working flow 13.5
                                " 00 01 E2 40" // 8  totalizer low 123456 / 1000
                                " 00 00 00 2A" // 12 totalizer high 42
                                " C1 20 00 00" // 16 temperature -10
                                " 42 CA A6 66" // 20 pressure
                                " 43 48 00 00" // 24 frequency 200
                                " 41 A0 00 00" // 28 current 20
                                " 07 5A");     // 32 unit code 7; the low byte is not used
    ASSERT_TRUE(Decode(QK_ALL, reply).IsDataReply());
    EXPECT_EQ(g_strInstantFlow, "12.500000");
    EXPECT_EQ(g_strWorkingFlow, "13.500000");
    EXPECT_EQ(g_strTotalLow, "123.456000");
    EXPECT_EQ(g_strTotalHigh, "42.000000");
    EXPECT_EQ(g_strTemperature, "-10.000000");
    EXPECT_EQ(g_strPressure, "101.324997");
    EXPECT_EQ(g_strFrequency, "200.000000");
    EXPECT_EQ(g_strCurrent, "20.000000");
    EXPECT_EQ(g_strUnit, "kg/m");

    // The old CRC is cut off and a new one computed, since a changed byte under the old CRC would
    // be refused as corrupt before the unit is looked at. Index 3 + 32 is the high byte of the
    // unit register, past the three header bytes.
    Bytes unknownUnit(reply.begin(), reply.end() - 2);
    unknownUnit[3 + 32] = 0x08;
    ASSERT_TRUE(Decode(QK_ALL, WithCrc(unknownUnit)).IsDataReply());
    EXPECT_EQ(g_strUnit, "未知单位");
}

TEST_F(DecodeReplyTest, ExceptionRepliesSelectTheirText) {
    // 83 is function 03 with its top bit set, which marks an exception. Codes 01 and 02 have texts
    // of their own; the others tried here, 00 included, share the unknown-error text.
    const struct {
        const char* frame;
        std::string_view text;
    } rows[] = {
        {"01 83 01", kFunctionCodeErrorText}, {"01 83 02", kAddressErrorText},
        {"01 83 03", kUnknownErrorText},      {"01 83 04", kUnknownErrorText},
        {"00 83 00", kUnknownErrorText},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Decode(QK_ALL, WithCrc(row.frame)).errorText, row.text) << row.frame;
        ExpectAllTextsUnchanged();
    }
}

TEST_F(DecodeReplyTest, FaultyRepliesChangeNothing) {
    // One bit is flipped after the CRC was computed, so the frame keeps its length and contents
    // and only the checksum is wrong. In the exception, index 3 is the first CRC byte.
    Bytes badCrc = WithCrc("01 03 04 41 48 00 00");
    badCrc.back() ^= 0x01;
    Bytes badExceptionCrc = WithCrc("01 83 02");
    badExceptionCrc[3] ^= 0x80;
    // A flow reply is 3 + 4 + 2 = 9 bytes and an exception 5. The data reply of 5 bytes is as long
    // as a whole exception, so the function code has to decide which length applies. The wrong
    // byte count row has all 9 bytes and a good CRC, yet its count says 2.
    const struct {
        const char* name;
        Bytes reply;
        std::string_view text;
    } rows[] = {
        {"one byte", Hex("01"), kIncompleteReplyText},
        {"exception cut short", Hex("01 83 02 C0"), kIncompleteReplyText},
        {"data reply of 5 bytes", Hex("01 03 04 41 48"), kIncompleteReplyText},
        {"data reply of 6 bytes", Hex("01 03 04 41 48 00"), kIncompleteReplyText},
        {"data reply without CRC", Hex("01 03 04 41 48 00 00"), kIncompleteReplyText},
        {"wrong CRC", badCrc, kCorruptReplyText},
        {"exception with wrong CRC", badExceptionCrc, kCorruptReplyText},
        {"other function code", WithCrc("01 04 04 41 48 00 00"), kCorruptReplyText},
        {"wrong byte count", WithCrc("01 03 02 41 48 00 00"), kCorruptReplyText},
        {"exception of a function never sent", WithCrc("01 84 01"), kCorruptReplyText},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Decode(QK_INSTANT_FLOW, row.reply).errorText, row.text) << row.name;
        ExpectAllTextsUnchanged();
    }
}

TEST_F(DecodeReplyTest, LooksOnlyAtTheBytesReadForThisReply) {
    // A complete all-values reply from an earlier query still lies in the buffer; this read brought 6.
    std::array<std::uint8_t, 512> buffer{};
    const Bytes earlier = WithCrc("01 03 22 41 48 00 00 41 58 00 00 00 01 E2 40 00 00 00 2A C1 20 00 00"
                                  " 42 CA A6 66 43 48 00 00 41 A0 00 00 07 00");
    // The buffer holds all 39 bytes with a valid CRC, so a decoder that read past the given length
    // of 6 would succeed and fill the boxes with old values.
    std::memcpy(buffer.data(), earlier.data(), earlier.size());
    EXPECT_EQ(DecodeReply(QK_ALL, buffer.data(), 6).errorText, kIncompleteReplyText);
    ExpectAllTextsUnchanged();
}

TEST_F(DecodeReplyTest, StationZeroTakesAnyStationOthersOnlyTheirOwn) {
    ASSERT_TRUE(Decode(QK_UNIT, WithCrc("07 03 02 03 00")).IsDataReply());
    EXPECT_EQ(g_strUnit, "l/m");
    g_nStation = 1;
    // The frame is sound and differs from the accepted one only in its unit code and CRC, so the
    // set station alone is what refuses it.
    EXPECT_EQ(Decode(QK_UNIT, WithCrc("07 03 02 02 00")).errorText, kOtherStationText);
    EXPECT_EQ(g_strUnit, "l/m");
}

TEST_F(DecodeReplyTest, BytesAfterTheReplyMakeItSuspect) {
    Bytes reply = WithCrc("07 03 02 03 00");
    // The first 7 bytes are a complete reply with a good CRC. One byte too many counts as corrupt,
    // whereas too few count as incomplete.
    reply.push_back(0xEE);
    EXPECT_EQ(Decode(QK_UNIT, reply).errorText, kCorruptReplyText);
    ExpectAllTextsUnchanged();
}

} // namespace
