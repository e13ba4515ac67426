#include "protocol/query_kind.h"
#include "protocol/reply_frame.h"
#include "support/frames.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplyComplete, TellsWhenAWholeFrameIsIn) {
    const struct {
        QueryKind kind;
        const char* received;
        bool complete;
    } rows[] = {
        {QK_INSTANT_FLOW, "", false},
        {QK_INSTANT_FLOW, "01", false},
        {QK_INSTANT_FLOW, "01 83 02 C0", false},
        {QK_INSTANT_FLOW, "01 83 02 C0 F1", true}, // an exception is 5 bytes whatever the kind
        {QK_INSTANT_FLOW, "01 03 04 41 48 00 00 00", false},
        {QK_INSTANT_FLOW, "01 03 04 41 48 00 00 00 00", true},
        {QK_UNIT, "01 03 02 07 00 00 00", true},
        {QK_ALL, "01 03 22 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", false},
        {QK_ALL,
         "01 03 22 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00",
         true},
        {QK_UNIT, "01 03 02 07 00 00 00 FF FF", true}, // bytes past the frame change nothing
        // The frame's own byte count decides, not what the request asked for: a reply cut short by
        // its sender is whole at 9 bytes and found wrong by its byte count, without waiting longer.
        {QK_ALL, "01 03 04 41 48 00 00 00", false},
        {QK_ALL, "01 03 04 41 48 00 00 00 00", true},
        {QK_INSTANT_FLOW, "01 84 01 82 C0", true},           // an exception for another function
        {QK_INSTANT_FLOW, "01 04 04 41 48 00 00 00", false}, // a function never answered: as asked
    };
    for (const auto& row : rows) {
        const Bytes received = Hex(row.received);
        EXPECT_EQ(ReplyComplete(row.kind, received), row.complete)
            << "kind " << row.kind << ": " << row.received;
    }
}

} // namespace
