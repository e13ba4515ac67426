/*
 * Checks the telnet layer on byte strings alone, with no socket. ComPortOpening and AppendEscaped
 * make the bytes to send; TelnetReceiver sorts what a server sends, putting serial data into the
 * caller's LineBytes and keeping the answers owed, the confirmed speed and a refusal to be asked
 * for afterwards. The receiver remembers its place in a command between calls of Take, so one
 * stream needs one receiver throughout.
 */
#include "net/telnet_com_port.h"

#include "support/frames.h"

#include <gtest/gtest.h>

using namespace hq5n::net;
using namespace hq5n::protocol;

namespace {

std::string Data(const LineBytes& bytes) {
    return ToHex(Bytes(bytes.data.begin(), bytes.data.begin() + bytes.size));
}

TEST(TelnetComPort, TheOpeningAsksForBinaryAndSetsTheRemotePort) {
    // WILL/DO binary, WILL/DO suppress-go-ahead, WILL COM-PORT; then baud rate, 8 data bits, no
    // parity, one stop bit, no flow control, and no state notifications.
    EXPECT_EQ(ToHex(ComPortOpening(LineSpeed::Bps4800)),
              "FF FB 00 FF FD 00 FF FB 03 FF FD 03 FF FB 2C "
              "FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0 "
              "FF FA 2C 04 01 FF F0 FF FA 2C 05 01 FF F0 FF FA 2C 0A 00 FF F0 FF FA 2C 0B 00 FF F0");
    // Five requests of three bytes fill the first 15 bytes, so the speed command is the ten after
    // them: four of head, four of speed with the high byte first, two of end. 9600 is 0x2580.
    const Bytes opening = ComPortOpening(LineSpeed::Bps9600);
    EXPECT_EQ(ToHex(Bytes(opening.begin() + 15, opening.begin() + 25)), "FF FA 2C 01 00 00 25 80 FF F0");
}

TEST(TelnetComPort, DataIsEscapedBothWays) {
    Bytes sent;
    AppendEscaped(sent, Hex("01 FF 03 FF FF"));
    EXPECT_EQ(ToHex(sent), "01 FF FF 03 FF FF FF FF");

    TelnetReceiver receiver;
    LineBytes data;
    receiver.Take(sent, data);
    EXPECT_EQ(Data(data), "01 FF 03 FF FF");
}

// A server's bytes, in pieces cut anywhere, give the serial data, the answers owed and what it said
// of the remote port.
TEST(TelnetComPort, TheServersBytesAreSortedOut) {
    const struct {
        const char* name;
        const char* server;
        const char* data;
        const char* answers;
        std::optional<std::uint32_t> speed;
        bool refused;
    } rows[] = {
        {"plain data", "01 03 02 00 00", "01 03 02 00 00", "", std::nullopt, false},
        {"agreement needs no answer", "FF FB 03 FF FD 03 FF FD 2C FF FB 00 FF FD 00", "", "", std::nullopt,
         false},
        {"other options are refused", "FF FB 01 FF FD 18 FF FE 01", "", "FF FE 01 FF FC 18", std::nullopt,
         false},
        {"the speed confirmed", "01 FF FA 2C 65 00 00 12 C0 FF F0 02", "01 02", "", 4800, false},
        {"a 0xFF inside the confirmation", "FF FA 2C 65 00 00 FF FF 00 FF F0", "", "", 0xFF00, false},
        {"other notices are no data", "FF FA 2C 6A 10 FF F0 FF FA 2C 6B 30 FF F0 07", "07", "", std::nullopt,
         false},
        {"COM-port control refused", "FF FE 2C", "", "", std::nullopt, true},
        {"an overlong subnegotiation is ignored",
         "FF FA 2C 65 00 00 12 C0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF F0 09", "09", "", std::nullopt,
         false},
        {"commands without an option carry nothing", "FF F1 05 FF F9 06", "05 06", "", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes server = Hex(row.server);
        // The cut runs from 0 to the full size, so an empty piece is tried on either side as well.
        // A cut just after an FF leaves its meaning to the next piece; a new receiver for each cut
        // keeps one trial's state out of the next.
        for (std::size_t cut = 0; cut <= server.size(); ++cut) {
            TelnetReceiver receiver;
            LineBytes data;
            receiver.Take(std::span(server).first(cut), data);
            receiver.Take(std::span(server).subspan(cut), data);
            EXPECT_EQ(Data(data), row.data) << "cut at " << cut;
            EXPECT_EQ(ToHex(receiver.TakeAnswers()), row.answers) << "cut at " << cut;
            EXPECT_EQ(receiver.ConfirmedSpeed(), row.speed) << "cut at " << cut;
            EXPECT_EQ(receiver.ComPortRefused(), row.refused) << "cut at " << cut;
        }
    }
}

TEST(TelnetComPort, DataNeverOverrunsTheInputLimit) {
    TelnetReceiver receiver;
    LineBytes data;
    // One free byte is left: 01 takes it, and the 02, the unescaped FF and the 03 after it must be
    // dropped, not written past the end.
    data.size = data.data.size() - 1;
    receiver.Take(Hex("01 02 FF FF 03"), data);
    EXPECT_TRUE(data.Full());
    EXPECT_EQ(data.data.back(), 0x01);
}

} // namespace
