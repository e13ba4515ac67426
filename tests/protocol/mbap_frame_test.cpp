// Modbus TCP's framing, whole frames in hex, each byte's meaning beside it.

#include "protocol/mbap_frame.h"
#include "support/frames.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;

namespace {

TEST(MbapFrame, ARequestTakesItsTransactionAndLosesItsCrc) {
    // The station 07 moves into the unit field and the CRC, E4 6F, is left off. Length 6 is the
    // unit and the five bytes of PDU.
    EXPECT_EQ(ToHex(MbapFromRtu(0x0102, Hex("07 03 00 0A 00 02 E4 6F"))),
              "01 02"  // transaction
              " 00 00" // protocol: Modbus
              " 00 06" // unit and PDU
              " 07"    // unit: the station
              " 03 00 0A 00 02");
}

TEST(MbapFrame, AReplyIsReadWholeOrNotAtAll) {
    const struct {
        const char* name;
        const char* hex;
        MbapFrame::Kind kind;
        // Six header bytes plus the length they give: 6 + 3 = 9 for the exception, so the 00 2B
        // behind it is not counted. It is 0 unless the frame is Whole.
        std::size_t size;
    } rows[] = {
        {"whole", "00 2A 00 00 00 07 01 03 04 41 48 00 00", MbapFrame::Kind::Whole, 13},
        {"whole, the next one begun behind it", "00 2A 00 00 00 03 01 83 0B 00 2B", MbapFrame::Kind::Whole,
         9},
        {"its header only in part", "00 2A 00 00 00", MbapFrame::Kind::Partial, 0},
        {"its PDU only in part", "00 2A 00 00 00 07 01 03 04 41", MbapFrame::Kind::Partial, 0},
        {"another protocol", "00 2A 00 01 00 07 01 03 04 41 48 00 00", MbapFrame::Kind::Broken, 0},
        {"no function", "00 2A 00 00 00 01 01", MbapFrame::Kind::Broken, 0},
        {"longer than any PDU", "00 2A 00 00 00 FF 01 03", MbapFrame::Kind::Broken, 0},
    };
    // Partial frames need more bytes; Broken ones stay broken whatever follows, as with length 1,
    // which has room for the unit but no function.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = Hex(row.hex);
        const MbapFrame frame = ReadMbap(bytes);
        EXPECT_EQ(frame.kind, row.kind);
        EXPECT_EQ(frame.size, row.size);
    }
    const Bytes reply = Hex("00 2A 00 00 00 07 01 03 04 41 48 00 00");
    const MbapFrame frame = ReadMbap(reply);
    EXPECT_EQ(frame.transaction, 0x2A);
    // The unit goes back in front as the station and a CRC is worked out anew, since the TCP frame
    // carries none.
    EXPECT_EQ(frame.unit, 1);
    // As the serial line would have carried it.
    EXPECT_EQ(RtuFromMbap(frame.unit, frame.pdu), WithCrc("01 03 04 41 48 00 00"));
}

} // namespace
