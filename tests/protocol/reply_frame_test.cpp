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
    };
    for (const auto& row : rows) {
        const Bytes received = Hex(row.received);
        EXPECT_EQ(ReplyComplete(row.kind, received), row.complete)
            << "kind " << row.kind << ": " << row.received;
    }
}

} // namespace
