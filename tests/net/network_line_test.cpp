// The network line against servers on the loopback address that behave well and badly.

#include "net/modbus_tcp_line.h"
#include "net/network_line.h"

#include "support/frames.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace hq5n::net;
using namespace hq5n::protocol;

namespace {

const Bytes kRequest = Hex("01 03 00 20 00 01 85 C0");
const Bytes kReply = Hex("01 03 02 00 FF F8 04"); // holds a 0xFF, which telnet must escape

std::string Taken(const LineBytes& bytes) {
    return ToHex(Bytes(bytes.data.begin(), bytes.data.begin() + bytes.size));
}

NetworkAddress At(const std::string& portName) { return ParseNetworkAddress(portName).value(); }

// Everything that comes within `timeoutMs`.
LineBytes TakeFor(hq5n::line::Line& line, int timeoutMs) {
    LineBytes bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && line.Take(bytes, 20) != LineInput::Gone) {
    }
    return bytes;
}

// A telnet server with COM-port control that confirms `confirmed` and then answers each request.
LoopbackServer::Script ComPortServer(const char* confirmed) {
    return [confirmed](LoopbackConnection& client) {
        // Its own negotiation first, as real servers send it unasked.
        client.Send(Hex("FF FB 03 FF FB 01 FF FD 2C"));
        // Our answers to it come before the opening or in the same piece.
        const Bytes expected = ComPortOpening(LineSpeed::Bps4800);
        Bytes received;
        while (std::search(received.begin(), received.end(), expected.begin(), expected.end()) ==
               received.end()) {
            const Bytes more = client.ReceiveAtLeast(1, 1000);
            if (more.empty())
                return;
            received.insert(received.end(), more.begin(), more.end());
        }
        client.Send(Hex(std::string("FF FA 2C 65 ") + confirmed + " FF F0"));
        for (Bytes request; !(request = client.ReceiveAtLeast(8, 1000)).empty();) {
            Bytes reply;
            AppendEscaped(reply, kReply);
            client.Send(reply);
        }
    };
}

TEST(NetworkLine, RawTcpCarriesTheFramesAsTheyAre) {
    Bytes received;
    LoopbackServer server([&](LoopbackConnection& client) {
        received = client.ReceiveAtLeast(8, 2000);
        client.Send(kReply);
        client.ReceiveAtLeast(1, 2000); // until the line is closed
    });
    NetworkLine line;
    const Status opened = line.Open(At(server.Address("tcp")), LineSpeed::Bps9600);
    ASSERT_TRUE(static_cast<bool>(opened)) << opened.Reason();
    ASSERT_TRUE(line.WriteFrame(kRequest));
    EXPECT_EQ(Taken(TakeFor(line, 300)), ToHex(kReply));
    EXPECT_FALSE(line.CloseIfGone());
    line.Close();
    EXPECT_EQ(ToHex(received), ToHex(kRequest));
}

TEST(NetworkLine, Rfc2217SetsTheRemoteSpeedAndUnescapesTheReplies) {
    LoopbackServer server(ComPortServer("00 00 12 C0"));
    NetworkLine line;
    const Status opened = line.Open(At(server.Address("rfc2217")), LineSpeed::Bps4800);
    ASSERT_TRUE(static_cast<bool>(opened)) << opened.Reason();
    ASSERT_TRUE(line.WriteFrame(kRequest));
    EXPECT_EQ(Taken(TakeFor(line, 300)), ToHex(kReply));
}

TEST(NetworkLine, AServerThatCannotSetTheSpeedIsNoLine) {
    const struct {
        const char* name;
        LoopbackServer::Script script;
        const char* says;
    } rows[] = {
        {"refuses COM-port control",
         [](LoopbackConnection& client) {
             client.Send(Hex("FF FE 2C"));
             client.ReceiveAtLeast(1000, 500);
         },
         "不支持 RFC 2217"},
        {"never confirms", [](LoopbackConnection& client) { client.ReceiveAtLeast(1000, 3000); },
         "没有确认波特率"},
        {"sets another speed", ComPortServer("00 00 25 80"), "9600 而不是 4800"},
        {"hangs up", [](LoopbackConnection& client) { client.Receive(1000); }, "断开了连接"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(row.script);
        NetworkLine line;
        const Status opened = line.Open(At(server.Address("rfc2217")), LineSpeed::Bps4800);
        EXPECT_FALSE(opened);
        EXPECT_FALSE(line.IsOpen());
        EXPECT_NE(opened.Reason().find(row.says), std::string::npos) << opened.Reason();
    }
}

TEST(NetworkLine, AConnectionThatEndsIsAPortGone) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        LoopbackServer server([reset](LoopbackConnection& client) {
            client.ReceiveAtLeast(8, 2000);
            if (reset)
                client.Reset();
        });
        NetworkLine line;
        const Status opened = line.Open(At(server.Address("tcp")), LineSpeed::Bps9600);
        ASSERT_TRUE(static_cast<bool>(opened)) << opened.Reason();
        ASSERT_TRUE(line.WriteFrame(kRequest));
        LineBytes bytes;
        LineInput input = LineInput::None;
        for (int i = 0; i < 100 && input != LineInput::Gone; ++i)
            input = line.Take(bytes, 20);
        EXPECT_EQ(input, LineInput::Gone);
        EXPECT_TRUE(bytes.Empty());
        EXPECT_FALSE(line.WriteFrame(kRequest));
        EXPECT_TRUE(line.CloseIfGone());
        EXPECT_FALSE(line.IsOpen());
    }
}

TEST(NetworkLine, AFloodingServerNeverGrowsTheInputOrHoldsUsUp) {
    LoopbackServer server([](LoopbackConnection& client) {
        const Bytes noise(64 * 1024, 0x55);
        for (int i = 0; i < 16 && client.Send(noise); ++i) {
        }
    });
    NetworkLine line;
    const Status opened = line.Open(At(server.Address("tcp")), LineSpeed::Bps9600);
    ASSERT_TRUE(static_cast<bool>(opened)) << opened.Reason();
    LineBytes bytes;
    for (int i = 0; i < 50; ++i)
        line.Take(bytes, 10);
    EXPECT_TRUE(bytes.Full());
    EXPECT_EQ(bytes.size, kInputLimit);
    const auto start = std::chrono::steady_clock::now();
    line.FlushInput();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    line.Close();
}

// A gateway's stream is cut into whole frames at the line: a frame is handed over only once all of
// it has come, and a flush between requests throws away no part of one under way, so the stream
// stays framed for the judge.
TEST(ModbusTcpLine, HandsOverWholeFramesOnlyAndKeepsAFrameUnderWayAcrossAFlush) {
    const Bytes first = Hex("00 01 00 00 00 05 01 03 02 00 FF");
    const Bytes second = Hex("00 02 00 00 00 05 01 03 02 00 2A");
    Bytes received;
    LoopbackServer server([&](LoopbackConnection& client) {
        received = client.ReceiveAtLeast(12, 2000);
        client.Send(Bytes(first.begin(), first.begin() + 5));
        client.ReceiveAtLeast(12, 2000); // the next request
        Bytes rest(first.begin() + 5, first.end());
        rest.insert(rest.end(), second.begin(), second.end());
        rest.insert(rest.end(), {0x00, 0x03, 0x00}); // a third one begun
        client.Send(rest);
        client.ReceiveAtLeast(1, 2000); // until the line is closed
    });
    ModbusTcpLine line;
    const Status opened = line.Open(At(server.Address("modbus-tcp")));
    ASSERT_TRUE(static_cast<bool>(opened)) << opened.Reason();
    const Bytes request = Hex("00 01 00 00 00 06 01 03 00 20 00 01");
    ASSERT_TRUE(line.WriteFrame(request));
    EXPECT_EQ(Taken(TakeFor(line, 300)), "");
    line.FlushInput();
    ASSERT_TRUE(line.WriteFrame(request));
    EXPECT_EQ(Taken(TakeFor(line, 300)), ToHex(first) + " " + ToHex(second));
    EXPECT_FALSE(line.CloseIfGone());
    line.Close();
    EXPECT_EQ(ToHex(received), ToHex(request));
}

// A byte that breaks the framing leaves no frame boundary to find: the connection is given up, and
// nothing after it is handed over.
TEST(ModbusTcpLine, AStreamThatIsNoModbusTcpIsAPortGone) {
    LoopbackServer server([](LoopbackConnection& client) {
        client.ReceiveAtLeast(12, 2000);
        client.Send(Hex("FF 00 01 00 00 00 05 01 03 02 00 FF"));
        client.ReceiveAtLeast(1, 2000);
    });
    ModbusTcpLine line;
    ASSERT_TRUE(static_cast<bool>(line.Open(At(server.Address("modbus-tcp")))));
    ASSERT_TRUE(line.WriteFrame(Hex("00 01 00 00 00 06 01 03 00 20 00 01")));
    EXPECT_EQ(Taken(TakeFor(line, 300)), "");
    EXPECT_TRUE(line.CloseIfGone());
}

TEST(NetworkLine, AnAddressNobodyServesIsSaidPlainly) {
    std::uint16_t port = 0;
    {
        LoopbackServer gone([](LoopbackConnection&) {}, 0);
        port = gone.Port();
    }
    // The opener of every port name: a device name never reaches a socket, nor an address a device.
    const hq5n::line::Opener open = PortOpener([](const std::string&, LineSpeed) -> hq5n::line::Opened {
        return Failure{FailureKind::Missing, "(a device)"};
    });
    const hq5n::line::Opened refused = open("tcp://127.0.0.1:" + std::to_string(port), LineSpeed::Bps9600);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Reason().find("拒绝连接"), std::string::npos) << refused.Reason();
    EXPECT_EQ(open(" tcp://127.0.0.1", LineSpeed::Bps9600).Reason(), kNetworkAddressForm);
    EXPECT_EQ(open("/dev/tcp://x:1", LineSpeed::Bps9600).Reason(), "(a device)");
}

} // namespace
