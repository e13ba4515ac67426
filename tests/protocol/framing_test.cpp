// The two framings, whole frames in hex, each byte's meaning beside it.

#include "protocol/framing.h"
#include "protocol/request_ledger.h"
#include "support/frames.h"

#include <gtest/gtest.h>

using namespace hq5n::protocol;

namespace {

TEST(Framing, TheCataloguesRequestGoesOutInEitherFraming) {
    const RequestFrame request = MakeRequest(QK_TEMPERATURE, 7);
    RequestLedger serial;
    // The framing given to Forget decides what OnTheLine returns: under Rtu the request unchanged,
    // CRC included, under ModbusTcp a header in place of the CRC.
    serial.Forget(Framing::Rtu);
    // Byte for byte as the catalogue has it.
    EXPECT_EQ(serial.OnTheLine(request), Bytes(request.begin(), request.end()));

    RequestLedger gateway;
    gateway.Forget(Framing::ModbusTcp);
    const auto now = RequestLedger::Clock::now();
    // This request takes transaction 1, so the next one is laid out with 00 02. Without it the
    // test could not tell a counter from a constant.
    gateway.Sent(MakeRequest(QK_UNIT, 1), now);
    EXPECT_EQ(ToHex(gateway.OnTheLine(request)),
              "00 02"             // transaction: the one after the request before
              " 00 00"            // protocol: Modbus
              " 00 06"            // unit and PDU
              " 07"               // unit: the station
              " 03 00 10 00 02"); // temperature's two registers
}

TEST(Framing, AFrameIsCutWhereItsFramingSaysItEnds) {
    // A Partial frame may still be completed by more bytes, a Foreign one cannot. Length FF is
    // therefore refused with only two of its bytes there: 255 less the unit is a PDU of 254, one
    // over the 253 Modbus allows.
    const struct {
        const char* name;
        Framing framing;
        Bytes bytes;
        FrameFront::State state;
        // Counted to the end of the front frame only. In RTU the byte count gives it: station,
        // function, count, 4 data bytes and 2 of CRC make 9, even when the CRC is wrong. In TCP it
        // is 6 header bytes plus the length, 6 + 7 = 13.
        std::size_t size;
        // Counted without station and CRC, also while the frame is Partial: 01 03 04 41 48 shows
        // 4.
        std::size_t pdu; // bytes of the PDU seen
    } rows[] = {
        {"RTU: a reply", Framing::Rtu, WithCrc("01 03 04 41 48 00 00"), FrameFront::State::Whole, 9, 6},
        {"RTU: an exception, the next frame begun", Framing::Rtu, Hex("01 83 02 C0 F1 01 03"),
         FrameFront::State::Whole, 5, 2},
        {"RTU: the byte count not yet come", Framing::Rtu, Hex("01 03"), FrameFront::State::Partial, 0, 1},
        {"RTU: half the data", Framing::Rtu, Hex("01 03 04 41 48"), FrameFront::State::Partial, 0, 4},
        {"RTU: its CRC not yet come", Framing::Rtu, Hex("01 03 04 41 48 00 00"), FrameFront::State::Partial,
         0, 6},
        {"RTU: a wrong CRC", Framing::Rtu, Hex("01 03 04 41 48 00 00 00 00"), FrameFront::State::Spoiled, 9,
         6},
        {"TCP: a reply", Framing::ModbusTcp, Hex("00 2A 00 00 00 07 01 03 04 41 48 00 00"),
         FrameFront::State::Whole, 13, 6},
        {"TCP: an exception, the next frame begun", Framing::ModbusTcp,
         Hex("00 2A 00 00 00 03 01 83 0B 00 2B"), FrameFront::State::Whole, 9, 2},
        {"TCP: its header only in part", Framing::ModbusTcp, Hex("00 2A 00 00 00"),
         FrameFront::State::Partial, 0, 0},
        {"TCP: its PDU only in part", Framing::ModbusTcp, Hex("00 2A 00 00 00 07 01 03 04 41"),
         FrameFront::State::Partial, 0, 3},
        {"TCP: another protocol", Framing::ModbusTcp, Hex("00 2A 00 01 00 07 01 03 04 41 48 00 00"),
         FrameFront::State::Foreign, 0, 0},
        {"TCP: no function", Framing::ModbusTcp, Hex("00 2A 00 00 00 01 01"), FrameFront::State::Foreign, 0,
         0},
        {"TCP: longer than any PDU", Framing::ModbusTcp, Hex("00 2A 00 00 00 FF 01 03"),
         FrameFront::State::Foreign, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const FrameFront front = FrontFrame(row.framing, row.bytes);
        EXPECT_EQ(front.state, row.state);
        EXPECT_EQ(front.size, row.size);
        EXPECT_EQ(front.pdu.size(), row.pdu);
        // Rows with no PDU have no first byte to look at.
        if (!front.pdu.empty()) {
            EXPECT_EQ(front.station, 1);
            // An exception sets the top bit of the function, so the mask turns 83 into 03 and one
            // check serves both kinds of reply.
            EXPECT_EQ(front.pdu[0] & 0x7F, 3);
        }
    }
    const Bytes reply = Hex("00 2A 00 00 00 07 01 03 04 41 48 00 00");
    EXPECT_EQ(FrontFrame(Framing::ModbusTcp, reply).transaction, 0x2A);
}

// RTU has no field for the transaction, so 0x2A appears only in the TCP frame, whose length 7 is
// the unit and six PDU bytes.
TEST(Framing, APduIsLaidOutForEitherLine) {
    const Bytes pdu = Hex("03 04 41 48 00 00");
    EXPECT_EQ(Framed(Framing::Rtu, 0x2A, 1, pdu), WithCrc("01 03 04 41 48 00 00"));
    EXPECT_EQ(ToHex(Framed(Framing::ModbusTcp, 0x2A, 1, pdu)), "00 2A 00 00 00 07 01 03 04 41 48 00 00");
}

} // namespace
