// The line's memory, tried on what transmitters do with requests they are late for: every case is
// a script of requests sent and bytes received, with the verdict each wait ends in.

#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"
#include "protocol/request_table.h"
#include "support/frames.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;

// A reply to `kind` from `station` whose first data byte names the kind, so that a value shown
// for the wrong request would be seen.
Bytes ReplyTo(QueryKind kind, std::uint8_t station) {
    // Station and function come first, then the byte count, the data and the CRC that WithCrc
    // adds.
    Bytes frame = {static_cast<std::uint8_t>(station), 0x03};
    // 34 is eight values of 4 bytes and a unit code of 2. The unit's 2 bytes are what lets the
    // scripts tell its reply from any other single value's by length alone.
    const std::size_t data = kind == QK_ALL ? 34 : kind == QK_UNIT ? 2 : 4;
    frame.push_back(static_cast<std::uint8_t>(data));
    // Kind 4 gives the data 44 00 00 00 and kind 8, the unit, gives 48 00. The rest stays zero, as
    // only the first byte is read back.
    for (std::size_t i = 0; i < data; ++i)
        frame.push_back(i == 0 ? static_cast<std::uint8_t>(0x40 + kind) : 0x00);
    return WithCrc(frame);
}

// Undoes the typing of a value to get back the byte ReplyTo planted. Data comes high byte first,
// so it is the top byte of a 4-byte value: 44 00 00 00 gives 0x44. A unit code already is its
// first byte. The return type is spelled out because std::visit needs the same one from every
// branch.
std::uint8_t FirstDataByte(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::uint8_t {
            using T = std::decay_t<decltype(v)>;
            // A float needs its bit pattern, not its numeric value, so a plain cast to an integer
            // would not do.
            if constexpr (std::is_same_v<T, float>)
                return static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(v) >> 24);
            else if constexpr (std::is_same_v<T, UnitCode>)
                return v.code;
            else
                return static_cast<std::uint8_t>(v.count >> 24);
        },
        value);
}

Bytes operator+(Bytes a, const Bytes& b) {
    // The left side is a copy, so a chain of additions in the tables leaves its operands as they
    // were.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Received bytes of a wait that nobody answered. It stands above the tables because they copy it
// while they are built, and objects in one file are built from top to bottom.
const Bytes kNothing;

// One request and the end of its wait. The bytes are judged in one go, with nothing more to come.
struct Wait {
    QueryKind kind;
    std::uint8_t station;
    // Counted from the start of the script, not from the wait before.
    std::chrono::milliseconds sentAt;
    Bytes received; // everything that came before the wait ended
    ReplyStatus verdict;
};

// A script whose waits share one ledger, so their order matters: what an earlier wait left
// unanswered decides the later verdicts.
struct Case {
    const char* name;
    std::vector<Wait> waits;
    Framing framing = Framing::Rtu;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of Case.
// Failures then show the script's name instead of raw bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class RequestLedgerTest : public ::testing::TestWithParam<Case> {};

// Plays one script against a new ledger. Each request is recorded before its bytes are judged, and
// nothing is reset between waits.
TEST_P(RequestLedgerTest, EveryWaitEndsInItsVerdict) {
    RequestLedger ledger;
    // Sets the framing and clears the ledger, so it has to come before the first request is
    // recorded.
    ledger.Forget(GetParam().framing);
    // Read once and then only added to, so a script that spans 10 seconds runs without any
    // sleeping. At 10000 ms an earlier request still counts, and at 10001 ms it is forgotten.
    const auto start = RequestLedger::Clock::now();
    int step = 0;
    for (const Wait& wait : GetParam().waits) {
        const RequestFrame request = MakeRequest(wait.kind, wait.station);
        ledger.Sent(request, start + wait.sentAt);
        // A reply is matched by station and length. After an unanswered working flow, a 4-byte
        // reply to instantaneous flow could belong to either request and is InDoubt. After an
        // unanswered unit request, a 2-byte reply fits only that one and is Late. Two replies in
        // one wait settle it: the first goes to the earlier request and the second is the value.
        // Through a gateway the transaction number decides instead.
        const ReplyVerdict verdict = JudgeReply(ledger, wait.kind, wait.received, true);
        EXPECT_EQ(verdict.status, wait.verdict) << "wait " << step;
        // The status alone would not show a value taken from the wrong reply, so the planted byte
        // is compared too. Other verdicts may hold no quantity to look at.
        if (verdict.status == ReplyStatus::Values) {
            EXPECT_EQ(FirstDataByte(verdict.Quantities()[0].value), 0x40 + wait.kind)
                << "wait " << step << " shows another request's value";
        }
        ++step;
    }
}

// clang-format off
const Case kCases[] = {
    {"an answer in time", {
        {QK_INSTANT_FLOW, 1, 0ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Values},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Values}}},
    {"a late reply of the same length is in doubt", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_WORKING_FLOW, 1), ReplyStatus::InDoubt}}},
    {"a late reply of another length is thrown away", {
        {QK_UNIT, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_UNIT, 1), ReplyStatus::Late},
        // The request that got the late reply may still be answered itself.
        {QK_INSTANT_FLOW, 1, 6000ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::InDoubt}}},
    {"a late reply of another length, then the awaited one", {
        {QK_ALL, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_ALL, 1) + ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Values}}},
    {"every request answered late and in order", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_WORKING_FLOW, 1) + ReplyTo(QK_INSTANT_FLOW, 1),
         ReplyStatus::Values},
        {QK_TEMPERATURE, 1, 6000ms, ReplyTo(QK_TEMPERATURE, 1), ReplyStatus::Values}}},
    {"requests dropped while busy stay in doubt until another shape is answered", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_WORKING_FLOW, 1), ReplyStatus::InDoubt},
        {QK_PRESSURE, 1, 6000ms, ReplyTo(QK_PRESSURE, 1), ReplyStatus::InDoubt},
        {QK_UNIT, 1, 9000ms, ReplyTo(QK_UNIT, 1), ReplyStatus::Values},
        {QK_PRESSURE, 1, 12000ms, ReplyTo(QK_PRESSURE, 1), ReplyStatus::Values}}},
    {"an exception may answer any earlier request", {
        {QK_ALL, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_UNIT, 1, 3000ms, WithCrc("01 83 02"), ReplyStatus::InDoubt}}},
    {"a reply inside the horizon is still an earlier request's", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 10000ms, ReplyTo(QK_WORKING_FLOW, 1), ReplyStatus::InDoubt}}},
    {"past the horizon a request is forgotten", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 10001ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Values}}},
    {"station 0 takes any station's reply", {
        {QK_INSTANT_FLOW, 0, 0ms, ReplyTo(QK_INSTANT_FLOW, 7), ReplyStatus::Values}}},
    {"another station's reply is no value", {
        {QK_INSTANT_FLOW, 1, 0ms, ReplyTo(QK_INSTANT_FLOW, 2), ReplyStatus::OtherStation}}},
    {"a late reply for the station asked before the station changed", {
        {QK_INSTANT_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 2, 3000ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Late},
        {QK_INSTANT_FLOW, 2, 6000ms, ReplyTo(QK_INSTANT_FLOW, 2) + ReplyTo(QK_INSTANT_FLOW, 2),
         ReplyStatus::Values}}},
    {"a late reply to station 0 may be anyone's", {
        {QK_INSTANT_FLOW, 0, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 2, 3000ms, ReplyTo(QK_INSTANT_FLOW, 2), ReplyStatus::InDoubt}}},
    {"a second answer in the same wait is two devices", {
        {QK_TEMPERATURE, 1, 0ms, ReplyTo(QK_TEMPERATURE, 1) + ReplyTo(QK_TEMPERATURE, 1), ReplyStatus::TwoDevices}}},
    {"a second answer spoiled on the line is two devices too", {
        {QK_TEMPERATURE, 1, 0ms, ReplyTo(QK_TEMPERATURE, 1) + Bytes{0x01, 0x03, 0x04, 0x42}, ReplyStatus::TwoDevices}}},
    {"noise glued to a reply spoils it", {
        {QK_TEMPERATURE, 1, 0ms, ReplyTo(QK_TEMPERATURE, 1) + Bytes{0xFF, 0x7E}, ReplyStatus::Corrupt}}},
    {"station 0 answered by two stations", {
        {QK_INSTANT_FLOW, 0, 0ms, ReplyTo(QK_INSTANT_FLOW, 7) + ReplyTo(QK_INSTANT_FLOW, 8), ReplyStatus::TwoDevices}}},
    {"a second answer of another shape in the next wait", {
        {QK_UNIT, 1, 0ms, ReplyTo(QK_UNIT, 1), ReplyStatus::Values},
        {QK_TEMPERATURE, 1, 100ms, ReplyTo(QK_UNIT, 1) + ReplyTo(QK_TEMPERATURE, 1), ReplyStatus::TwoDevices}}},
    {"a station in company is heard alone three times before it is believed again", {
        {QK_INSTANT_FLOW, 1, 0ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Values},
        // Another station's request: the second answer from station 1 is no reply of station 2's.
        {QK_INSTANT_FLOW, 2, 100ms, ReplyTo(QK_INSTANT_FLOW, 1) + ReplyTo(QK_INSTANT_FLOW, 2), ReplyStatus::Values},
        {QK_INSTANT_FLOW, 1, 200ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::TwoDevices},
        {QK_INSTANT_FLOW, 1, 300ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::TwoDevices},
        {QK_INSTANT_FLOW, 1, 400ms, ReplyTo(QK_INSTANT_FLOW, 1), ReplyStatus::Values},
        {QK_INSTANT_FLOW, 2, 500ms, ReplyTo(QK_INSTANT_FLOW, 2), ReplyStatus::Values}}},
    {"an answered request is forgotten past the horizon", {
        {QK_UNIT, 1, 0ms, ReplyTo(QK_UNIT, 1), ReplyStatus::Values},
        {QK_TEMPERATURE, 1, 10001ms, ReplyTo(QK_UNIT, 1) + ReplyTo(QK_TEMPERATURE, 1), ReplyStatus::Corrupt}}},
    {"a byte count no request asked for fails at once", {
        {QK_ALL, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, ReplyTo(QK_UNIT, 1), ReplyStatus::Corrupt}}},
};

// `rtu`'s station and PDU as a gateway numbers them: the replies of the scripts above.
Bytes Numbered(std::uint16_t transaction, const Bytes& rtu) {
    // Drops the station in front and the 2 CRC bytes behind, 3 in all, as this framing has no CRC
    // and takes the station apart. A 9-byte reply leaves 6 bytes: function, byte count and four of
    // data. The reply needs at least 3 bytes, or the unsigned subtraction would wrap.
    return Framed(Framing::ModbusTcp, transaction, rtu[0], std::span(rtu).subspan(1, rtu.size() - 3));
}

// Through a Modbus TCP gateway the requests are numbered 1, 2, … in the order sent, and each
// transaction's leading 00 is no stray byte. A reply is its transaction's, never in doubt.
const Case kGatewayCases[] = {
    {"its own transaction's reply", {
        {QK_TEMPERATURE, 1, 0ms, Numbered(1, ReplyTo(QK_TEMPERATURE, 1)), ReplyStatus::Values}}, Framing::ModbusTcp},
    {"a late reply of the same length is known to be late", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, Numbered(1, ReplyTo(QK_WORKING_FLOW, 1)), ReplyStatus::Late}}, Framing::ModbusTcp},
    {"a late reply, then the awaited one", {
        {QK_WORKING_FLOW, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, Numbered(1, ReplyTo(QK_WORKING_FLOW, 1)) + Numbered(2, ReplyTo(QK_INSTANT_FLOW, 1)),
         ReplyStatus::Values}}, Framing::ModbusTcp},
    {"an earlier request's reply under the awaited transaction is no value", {
        {QK_UNIT, 1, 0ms, kNothing, ReplyStatus::NoResponse},
        {QK_INSTANT_FLOW, 1, 3000ms, Numbered(2, ReplyTo(QK_UNIT, 1)), ReplyStatus::Corrupt}}, Framing::ModbusTcp},
    {"a transaction never sent is nobody's reply", {
        {QK_TEMPERATURE, 1, 0ms, Numbered(9, ReplyTo(QK_TEMPERATURE, 1)), ReplyStatus::Late}}, Framing::ModbusTcp},
    {"the gateway's exception", {
        {QK_TEMPERATURE, 1, 0ms, Numbered(1, WithCrc("01 83 0B")), ReplyStatus::Exception}}, Framing::ModbusTcp},
    {"another unit's reply is no value", {
        {QK_INSTANT_FLOW, 1, 0ms, Numbered(1, ReplyTo(QK_INSTANT_FLOW, 2)), ReplyStatus::OtherStation}}, Framing::ModbusTcp},
    {"a transaction answered twice is two devices", {
        {QK_TEMPERATURE, 1, 0ms, Numbered(1, ReplyTo(QK_TEMPERATURE, 1)) + Numbered(1, ReplyTo(QK_TEMPERATURE, 1)),
         ReplyStatus::TwoDevices}}, Framing::ModbusTcp},
    {"an answered transaction answered again in the next wait", {
        {QK_UNIT, 1, 0ms, Numbered(1, ReplyTo(QK_UNIT, 1)), ReplyStatus::Values},
        {QK_TEMPERATURE, 1, 100ms, Numbered(1, ReplyTo(QK_UNIT, 1)) + Numbered(2, ReplyTo(QK_TEMPERATURE, 1)),
         ReplyStatus::TwoDevices}}, Framing::ModbusTcp},
    {"a header whose length the byte count belies", {
        {QK_INSTANT_FLOW, 1, 0ms, Hex("00 01 00 00 00 08 01 03 04 40 00 00 00 00"), ReplyStatus::Corrupt}},
        Framing::ModbusTcp},
};
// clang-format on

std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
    // GoogleTest takes only letters, digits and underscores here, so "an answer in time" becomes
    // an_answer_in_time. Names must also differ within a table after this, not just by
    // punctuation. The cast matters because isalnum is undefined for negative values.
    std::string name;
    for (const char* c = row.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, RequestLedgerTest, ::testing::ValuesIn(kCases), CaseName);
// The same test body runs over both tables; the framing in each row is what makes the ledger
// number its requests.
INSTANTIATE_TEST_SUITE_P(ThroughAGateway, RequestLedgerTest, ::testing::ValuesIn(kGatewayCases), CaseName);

// Judges the same late reply as it grows. The calls change the ledger, so their order is part of
// the test.
TEST(RequestLedger, StreamedBytesAreJudgedAsTheyCome) {
    RequestLedger ledger;
    const auto start = RequestLedger::Clock::now();
    const RequestFrame first = MakeRequest(QK_ALL, 1);
    ledger.Sent(first, start);
    // Ending a wait without an answer leaves the request on the ledger, which is what makes the
    // next reply possibly its own.
    ASSERT_EQ(JudgeReply(ledger, QK_ALL, {}, true).status, ReplyStatus::NoResponse);
    const RequestFrame second = MakeRequest(QK_INSTANT_FLOW, 1);
    ledger.Sent(second, start + 3s);

    // A byte count that only the earlier request asked for keeps the wait going.
    const Bytes late = ReplyTo(QK_ALL, 1);
    // Station, function and byte count: 01 03 22. The 34 data bytes announced do not fit the 4 now
    // awaited, so without the first request this would already be Corrupt.
    const Bytes head(late.begin(), late.begin() + 3);
    EXPECT_EQ(JudgeReply(ledger, QK_INSTANT_FLOW, head, false).status, ReplyStatus::NeedMore);
    // All 39 bytes belong to the first request. They are reported as late, for the caller to skip,
    // and the wait for the second request goes on.
    const ReplyVerdict whole = JudgeReply(ledger, QK_INSTANT_FLOW, late, false);
    EXPECT_EQ(whole.status, ReplyStatus::NeedMore);
    EXPECT_EQ(whole.lateBytes, late.size());
    // Off the books: the same shape again is no longer anyone's.
    EXPECT_EQ(JudgeReply(ledger, QK_INSTANT_FLOW, head, false).status, ReplyStatus::Corrupt);
}

TEST(RequestLedger, RepliesThrownAwayUnjudgedStillSettleTheirRequests) {
    RequestLedger ledger;
    const auto start = RequestLedger::Clock::now();
    ledger.Sent(MakeRequest(QK_WORKING_FLOW, 1), start);
    ledger.TakeLate(ReplyTo(QK_WORKING_FLOW, 1)); // came after the wait, before the next request
    EXPECT_FALSE(ledger.Outstanding(1, 4));
    // Had the first request stayed open, this reply would be InDoubt, since both kinds answer with
    // 4 data bytes.
    ledger.Sent(MakeRequest(QK_INSTANT_FLOW, 1), start + 3s);
    EXPECT_EQ(JudgeReply(ledger, QK_INSTANT_FLOW, ReplyTo(QK_INSTANT_FLOW, 1), true).status,
              ReplyStatus::Values);
}

TEST(RequestLedger, AnotherDeviceOwesNothing) {
    RequestLedger ledger;
    const RequestFrame request = MakeRequest(QK_WORKING_FLOW, 1);
    ledger.Sent(request, RequestLedger::Clock::now());
    EXPECT_TRUE(ledger.Outstanding(1, 4));
    // The second argument is the number of data bytes: a working flow reply has 4, so nothing with
    // 2 is owed.
    EXPECT_FALSE(ledger.Outstanding(1, 2));
    // Forget drops the open request at once, without waiting for the horizon to pass.
    ledger.Forget(Framing::Rtu);
    EXPECT_FALSE(ledger.Outstanding(1, 4));
}

} // namespace
