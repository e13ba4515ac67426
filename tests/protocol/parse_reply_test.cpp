/*
 * Checks ParseReply on complete frames, without any memory of earlier requests. Each test builds a
 * reply from hex text, passes it in with the kind that was asked, and reads the status before it
 * touches the values. Good frames must come back as typed quantities, and bad ones must give no
 * quantities but keep the exception bytes where there were any.
 */
#include "protocol/parse_reply.h"
#include "protocol/query_kind.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ParseReply, AllValuesAreTypedAsTheTransmitterSentThem) {
    // The byte count 22 hex is 34: eight values of 4 bytes, then 2 bytes for the unit code. The
    // number beside each row is its offset in the data, so value n starts at 4 * n.
    const Bytes reply = WithCrc("01 03 22"
                                " 42 CA A6 66" // 0  instantaneous flow 101.325 as a float
                                " 41 58 00 00" // 4  working flow 13.5
                                " FF FF FF FF" // 8  totalizer low, unsigned thousandths
                                " 00 00 00 2A" // 12 totalizer high 42
                                " C1 20 00 00" // 16 temperature -10
                                " 7F C0 00 00" // 20 pressure: not a number
                                " 43 48 00 00" // 24 frequency 200
                                " 41 A0 00 00" // 28 current 20
                                " 07 5A");     // 32 unit code 7
    const ParsedReply parsed = ParseReply(QK_ALL, reply);
    ASSERT_EQ(parsed.status, ReplyStatus::Values);
    const auto quantities = parsed.Quantities();
    // Stops the test here on a wrong count, since the indexing below would run past the end.
    ASSERT_EQ(quantities.size(), 9u);
    for (int kind = 0; kind < QK_ALL; ++kind)
        EXPECT_EQ(quantities[static_cast<std::size_t>(kind)].kind, kind);
    EXPECT_EQ(std::get<float>(quantities[0].value), 101.325f);
    EXPECT_EQ(std::get<Thousandths>(quantities[2].value).count, 0xFFFFFFFFu);
    EXPECT_EQ(std::get<Count>(quantities[3].value).count, 42u);
    EXPECT_EQ(std::get<float>(quantities[4].value), -10.0f);
    // NaN is unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(std::get<float>(quantities[5].value)));
    EXPECT_EQ(std::get<UnitCode>(quantities[8].value).code, 7);
}

TEST(ParseReply, SingleValueCarriesOnlyItsKind) {
    const ParsedReply parsed = ParseReply(QK_TOTAL_LOW, WithCrc("01 03 04 00 01 E2 40"));
    ASSERT_EQ(parsed.status, ReplyStatus::Values);
    ASSERT_EQ(parsed.Quantities().size(), 1u);
    EXPECT_EQ(parsed.Quantities()[0].kind, QK_TOTAL_LOW);
    // 00 01 E2 40 is 0x0001E240, 123456 thousandths, kept as an integer rather than divided into a
    // fraction.
    EXPECT_EQ(std::get<Thousandths>(parsed.Quantities()[0].value).count, 123456u);
}

TEST(ParseReply, ErrorsKeepWhatTellsThemApart) {
    const struct {
        const char* name;
        int kind;
        Bytes reply;
        ReplyStatus status;
        std::uint8_t function;
        // A bad CRC on an exception still reports 0x83 and 2; both fields are 0 when the frame is
        // no exception.
        std::uint8_t code;
    } rows[] = {
        {"our exception", QK_UNIT, WithCrc("01 83 02"), ReplyStatus::Exception, 0x83, 2},
        {"another function's exception", QK_UNIT, WithCrc("01 84 01"), ReplyStatus::Exception, 0x84, 1},
        {"exception with a wrong CRC", QK_UNIT, Hex("01 83 02 00 00"), ReplyStatus::Corrupt, 0x83, 2},
        {"a reply to a single value where all were asked", QK_ALL, WithCrc("01 03 04 41 48 00 00"),
         ReplyStatus::Corrupt, 0, 0},
        {"cut off", QK_INSTANT_FLOW, Hex("01 03 04 41 48"), ReplyStatus::Incomplete, 0, 0},
    };
    for (const auto& row : rows) {
        const ParsedReply parsed = ParseReply(row.kind, row.reply);
        EXPECT_EQ(parsed.status, row.status) << row.name;
        EXPECT_EQ(parsed.function, row.function) << row.name;
        EXPECT_EQ(parsed.exceptionCode, row.code) << row.name;
        EXPECT_TRUE(parsed.Quantities().empty()) << row.name;
    }
}

} // namespace
