/*
 * Checks that unanswered requests survive being written as text and read back, and that a doubtful
 * record yields nothing at all. LedgerRecordText stores them with the device's name and both
 * clocks, which ParseLedgerRecord holds against the present ones. A RequestLedger takes over such
 * a list through TakeOwed.
 */
#include "protocol/ledger_record.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;
using Unanswered = RequestLedger::Unanswered;

TEST(LedgerRecord, WhatOneProgramOwesIsReadBackOnlyAsItWasWritten) {
    const LedgerClocks then = {RequestLedger::Clock::time_point(500s), std::chrono::system_clock::now()};
    const std::vector<Unanswered> owed = {{1, 3, 4, then.steady - 2s}, {0, 3, 34, then.steady - 1s}};
    const std::string text = LedgerRecordText("/dev/pts/3 17.5", owed, then);
    // Both clocks advance by the same 3 s, as they do while the machine runs on and nobody sets
    // the time.
    const LedgerClocks later = {then.steady + 3s, then.wall + 3s};

    const std::vector<Unanswered> back = ParseLedgerRecord(text, "/dev/pts/3 17.5", later);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].station, 0);
    EXPECT_EQ(back[1].dataBytes, 34);
    EXPECT_EQ(back[0].sent, owed[0].sent);

    const struct {
        const char* name;
        // Dropping the last four characters removes the closing "end" line; the garbage row puts
        // it back after a bad line, so that only that line is at fault.
        std::string text;
        std::string device;
        LedgerClocks now;
    } nothing[] = {
        {"another device", text, "/dev/pts/3 18.0", later},
        {"written before the machine started again",
         text,
         "/dev/pts/3 17.5",
         {then.steady - 400s, later.wall}},
        {"the wall clock set by hand since", text, "/dev/pts/3 17.5", {later.steady, later.wall + 1h}},
        {"cut short", text.substr(0, text.size() - 4), "/dev/pts/3 17.5", later},
        {"a request line of garbage", text.substr(0, text.size() - 4) + "x 1 3 4\nend\n", "/dev/pts/3 17.5",
         later},
        {"not a record", "station 1\n", "/dev/pts/3 17.5", later},
    };
    for (const auto& row : nothing)
        EXPECT_TRUE(ParseLedgerRecord(row.text, row.device, row.now).empty()) << row.name;
}

TEST(LedgerRecord, OwedRequestsPastTheHorizonCountForNothing) {
    const auto now = RequestLedger::Clock::now();
    // With a horizon of 10 s the request of 11 s ago is dropped and the one of 2 s ago stays.
    RequestLedger ledger(10s);
    const std::vector<Unanswered> owed = {{1, 3, 4, now - 11s}, {1, 3, 4, now - 2s}};
    ledger.TakeOwed(owed, now);
    ASSERT_EQ(ledger.Owed().size(), 1u);
    EXPECT_EQ(ledger.Owed()[0].sent, now - 2s);
}

} // namespace
