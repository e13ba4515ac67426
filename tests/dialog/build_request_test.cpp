/*
 * Checks that BuildRequest turns the selected query kind and station, both held in globals, into
 * an eight-byte request frame stored in a shared table. Build sets the two globals before it asks
 * for the frame, and the reset before each test keeps one test's selection out of the next.
 */
#include "dialog/build_request.h"
#include "dialog/window_state.h"
#include "support/frames.h"
#include "support/window_state_reset.h"

#include <gtest/gtest.h>

using namespace hq5n::dialog;
using namespace hq5n::protocol;

namespace {

class RequestFrames : public ::testing::Test {
  protected:
    void SetUp() override { ResetWindowState(); }

    static std::string Build(QueryKind kind, int station) {
        g_nQueryKind = kind;
        g_nStation = station;
        return ToHex(BuildRequest(), 8);
    }
};

TEST_F(RequestFrames, StationContributesOnlyItsLowByte) {
    // 300 is 0x12C, so 2C goes out, and 256 gives the same frame as 0. The CRC at the end covers
    // the station byte and so differs with it.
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
    // Nothing is selected here, so this relies on the reset leaving QK_INSTANT_FLOW as the kind.
    const std::uint8_t* first = BuildRequest();
    EXPECT_EQ(first, g_RequestTable[QK_INSTANT_FLOW].data()) << "the sent frame is the table entry itself";

    EXPECT_EQ(Build(QK_INSTANT_FLOW, 1), "01 03 00 00 00 02 C4 0B");
    Build(QK_ALL, 5);
    EXPECT_EQ(ToHex(g_RequestTable[QK_INSTANT_FLOW].data(), 8), "01 03 00 00 00 02 C4 0B")
        << "building another kind leaves this entry as last built";
    EXPECT_EQ(Build(QK_INSTANT_FLOW, 5).substr(0, 2), "05") << "a station change shows in the next frame";
    EXPECT_EQ(ToHex(g_RequestTable[QK_INSTANT_FLOW].data(), 8), ToHex(WithCrc("05 03 00 00 00 02")));
}

} // namespace
