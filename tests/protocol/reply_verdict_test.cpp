/*
 * Checks JudgeReply, which weighs received bytes against the requests a ledger holds and says
 * whether they are a value, a fault or not enough yet. Judge sets up one ledger with one request
 * for each call, so no earlier request can affect the outcome. The tables then vary the station,
 * the bytes and whether more bytes may still come. They cover typed values, stray bytes around a
 * frame, replies from other stations and the sender's own echo.
 */
#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"
#include "protocol/request_table.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hq5n::protocol;

namespace {

// The verdict on `reply` to a request of `kind` to `station`, the only one ever sent.
ReplyVerdict Judge(QueryKind kind, std::uint8_t station, const Bytes& reply, bool final = true) {
    RequestLedger ledger;
    // The request must be on the ledger before the reply is judged, because the station that may
    // answer and the echo to expect both come from it. The kind is passed again to JudgeReply, so
    // the two must agree.
    ledger.Sent(MakeRequest(kind, station), RequestLedger::Clock::now());
    return JudgeReply(ledger, kind, reply, final);
}

TEST(JudgeReply, AllValuesAreTypedAsTheTransmitterSentThem) {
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
    const ReplyVerdict verdict = Judge(QK_ALL, 1, reply);
    // An ASSERT, not an EXPECT: with any other status there may be no quantities to index below.
    ASSERT_EQ(verdict.status, ReplyStatus::Values);
    const auto quantities = verdict.Quantities();
    ASSERT_EQ(quantities.size(), 9u);
    // Each kind serves as the index of its own quantity, so this fails if the order of the values
    // and the numbering of the kinds drift apart.
    for (const QueryKind kind : kSingleValueKinds)
        EXPECT_EQ(quantities[static_cast<std::size_t>(kind)].kind, kind);
    EXPECT_EQ(std::get<float>(quantities[0].value), 101.325f);
    EXPECT_EQ(std::get<Thousandths>(quantities[2].value).count, 0xFFFFFFFFu);
    EXPECT_EQ(std::get<Count>(quantities[3].value).count, 42u);
    EXPECT_EQ(std::get<float>(quantities[4].value), -10.0f);
    // Data 7F C0 00 00 is a NaN and must reach the caller as one, with the reply as a whole still
    // counted as good.
    EXPECT_TRUE(std::isnan(std::get<float>(quantities[5].value)));
    EXPECT_EQ(std::get<UnitCode>(quantities[8].value).code, 7);
}

TEST(JudgeReply, SingleValueCarriesOnlyItsKind) {
    const ReplyVerdict verdict = Judge(QK_TOTAL_LOW, 1, WithCrc("01 03 04 00 01 E2 40"));
    ASSERT_EQ(verdict.status, ReplyStatus::Values);
    // A single value sits at index 0 whatever its kind, unlike the reply to QK_ALL, where the kind
    // is the index.
    ASSERT_EQ(verdict.Quantities().size(), 1u);
    EXPECT_EQ(verdict.Quantities()[0].kind, QK_TOTAL_LOW);
    EXPECT_EQ(std::get<Thousandths>(verdict.Quantities()[0].value).count, 123456u);
}

// One stray 00 or FF before or after the frame is forgiven, as no answer from station 1 begins
// with it. A 01 or 05 there could be the start of another answer, and two extra bytes are too
// many, so both spoil the reply. When station 0 was asked, a leading 00 is not forgiven either.
TEST(JudgeReply, OneRequestAlone) {
    // The data 41 48 00 00 is the float 12.5, which the loop below expects of every row that ends
    // in Values.
    const Bytes reply = WithCrc("01 03 04 41 48 00 00");
    // Appends bytes after the CRC of a good reply, so the frame itself stays intact and only the
    // extra bytes decide the verdict.
    const auto trailing = [&](Bytes after) {
        Bytes glued = reply;
        glued.insert(glued.end(), after.begin(), after.end());
        return glued;
    };
    const struct {
        const char* name;
        QueryKind kind;
        std::uint8_t station;
        Bytes reply;
        // False means more bytes may follow. The same half frame is then NeedMore, and with true
        // it is Incomplete. Some faults need no waiting: 01 03 04 to a request for all values is
        // Corrupt at its third byte, since 04 is not the 22 hex that was asked for.
        bool final;
        ReplyStatus status;
    } rows[] = {
        {"our exception", QK_UNIT, 1, WithCrc("01 83 02"), true, ReplyStatus::Exception},
        {"another function's exception", QK_UNIT, 1, WithCrc("01 84 01"), false, ReplyStatus::Corrupt},
        {"exception with a wrong CRC", QK_UNIT, 1, Hex("01 83 02 00 00"), true, ReplyStatus::Corrupt},
        {"a single value where all were asked, told at byte 3", QK_ALL, 1, Hex("01 03 04"), false,
         ReplyStatus::Corrupt},
        {"a function never asked, told at byte 2", QK_ALL, 1, Hex("01 04"), false, ReplyStatus::Corrupt},
        {"half a frame, more may come", QK_INSTANT_FLOW, 1, Hex("01 03 04 41 48"), false,
         ReplyStatus::NeedMore},
        {"half a frame, no more", QK_INSTANT_FLOW, 1, Hex("01 03 04 41 48"), true, ReplyStatus::Incomplete},
        {"nothing", QK_INSTANT_FLOW, 1, {}, true, ReplyStatus::NoResponse},
        {"a stray byte no answer begins with, 0", QK_INSTANT_FLOW, 1, trailing({0x00}), false,
         ReplyStatus::Values},
        {"a stray byte no answer begins with, 255", QK_INSTANT_FLOW, 1, trailing({0xFF}), true,
         ReplyStatus::Values},
        {"a byte a second answer may begin with", QK_INSTANT_FLOW, 1, trailing({0x01}), true,
         ReplyStatus::Corrupt},
        {"a byte another station's answer may begin with", QK_INSTANT_FLOW, 1, trailing({0x05}), true,
         ReplyStatus::Corrupt},
        {"two bytes after the frame", QK_INSTANT_FLOW, 1, trailing({0x00, 0xFF}), true, ReplyStatus::Corrupt},
        {"a stray byte in front, 255", QK_INSTANT_FLOW, 1, Then({0xFF}, reply), true, ReplyStatus::Values},
        {"a stray byte in front, 0, more may come", QK_INSTANT_FLOW, 1, Then({0x00}, reply), false,
         ReplyStatus::Values},
        {"a byte in front another station's answer may begin with", QK_INSTANT_FLOW, 1, Then({0x05}, reply),
         true, ReplyStatus::Corrupt},
        {"two bytes in front", QK_INSTANT_FLOW, 1, Then({0xFF, 0xFF}, reply), true, ReplyStatus::Corrupt},
        {"0 in front, asked as station 0", QK_INSTANT_FLOW, 0, Then({0x00}, WithCrc("07 03 04 41 48 00 00")),
         true, ReplyStatus::Corrupt},
        {"another station's reply", QK_INSTANT_FLOW, 1, WithCrc("02 03 04 41 48 00 00"), false,
         ReplyStatus::OtherStation},
        {"another station's exception", QK_INSTANT_FLOW, 1, WithCrc("02 83 02"), false,
         ReplyStatus::OtherStation},
        {"any station answers station 0", QK_INSTANT_FLOW, 0, WithCrc("07 03 04 41 48 00 00"), false,
         ReplyStatus::Values},
    };
    for (const auto& row : rows) {
        const ReplyVerdict verdict = Judge(row.kind, row.station, row.reply, row.final);
        EXPECT_EQ(verdict.status, row.status) << row.name;
        if (row.status != ReplyStatus::Values) {
            EXPECT_TRUE(verdict.Quantities().empty()) << row.name;
        } else {
            // Guards the index on the next line; a failure here ends the whole test, so later rows
            // are not run.
            ASSERT_EQ(verdict.Quantities().size(), 1u) << row.name;
            EXPECT_EQ(std::get<float>(verdict.Quantities()[0].value), 12.5f) << row.name;
        }
    }
}

// On a line where the sender hears itself, the request comes back ahead of the reply. Echo and
// reply share 01 03 and part at the third byte: 00 in the echo, 02 in the reply. So two bytes
// settle nothing, while 01 03 00 20 with nothing after it is an echo broken off, a Collision.
TEST(JudgeReply, OurOwnEchoIsSkippedAndABrokenOneIsACollision) {
    // Has to equal byte for byte what Judge records through MakeRequest for QK_UNIT and station 1,
    // or none of these rows would hold an echo.
    const Bytes request = Hex("01 03 00 20 00 01 85 C0"); // the unit's request to station 1
    const Bytes reply = WithCrc("01 03 02 07 00");
    const struct {
        const char* name;
        Bytes received;
        bool final;
        ReplyStatus status;
        // Counts the 8 bytes of a whole echo, even when no reply follows. A partial or damaged
        // echo counts as 0.
        std::size_t echoBytes;
    } rows[] = {
        {"echo, then the reply", Then(request, reply), true, ReplyStatus::Values, 8},
        {"echo, then half the reply", Then(request, Hex("01 03 02")), false, ReplyStatus::NeedMore, 8},
        {"echo alone, more may come", request, false, ReplyStatus::NeedMore, 8},
        {"echo alone, no more", request, true, ReplyStatus::NoResponse, 8},
        {"the reply without echo", reply, true, ReplyStatus::Values, 0},
        {"two bytes are a reply's start as well", Hex("01 03"), false, ReplyStatus::NeedMore, 0},
        {"half an echo, more may come", Hex("01 03 00 20"), false, ReplyStatus::NeedMore, 0},
        {"half an echo, no more", Hex("01 03 00 20"), true, ReplyStatus::Collision, 0},
        {"an echo cut into by another sender", Then(Hex("01 03 00 20 7F"), reply), false,
         ReplyStatus::Collision, 0},
        {"an echo with its station byte hit", Then(Hex("03 03 00 20 00 01 85 C0"), reply), false,
         ReplyStatus::Collision, 0},
        {"a reply gone bad is no collision", Hex("01 03 02 07 00 00 00"), true, ReplyStatus::Corrupt, 0},
    };
    for (const auto& row : rows) {
        const ReplyVerdict verdict = Judge(QK_UNIT, 1, row.received, row.final);
        EXPECT_EQ(verdict.status, row.status) << row.name;
        // Checked for failures too, so a broken echo cannot be reported as one that was skipped.
        EXPECT_EQ(verdict.echoBytes, row.echoBytes) << row.name;
        if (row.status != ReplyStatus::Values) {
            EXPECT_TRUE(verdict.Quantities().empty()) << row.name;
        }
    }
}

} // namespace
