/*
 * Runs the window's serial link over pseudo-terminals, against the simulator or a slave that sends
 * scripted bytes. Most tests open the port, send a request, collect the reply into g_ReplyBuffer
 * and decode it, then compare the byte count, the notices and the displayed texts. The link and
 * the tests share the g_ variables: port name, speed and query kind go in, while the open, sent
 * and idle flags and the value texts come out. notices.Take() empties the record, so each
 * comparison covers what was said since the previous one.
 */
#include "dialog/link_texts.h"
#include "dialog/value_boxes.h"
#include "protocol/quantities.h"
#include "support/link_fixture.h"
#include "support/scripted_slave.h"
#include "support/socat_relay.h"
#include "support/window_state_reset.h"

#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace hq5n::dialog;

namespace {

using namespace std::chrono_literals;

class SerialLinkTest : public LinkFixture {};

TEST_F(SerialLinkTest, ReadsEveryKindAtBothSpeeds) {
    for (const int baud : {4800, 9600}) {
        SCOPED_TRACE(baud);
        // Clears what the round at 4800 left behind, so that its texts cannot satisfy the checks
        // at 9600.
        ResetWindowState();
        SimulatorSettings settings = KnownSettings();
        settings.baud = baud;
        g_strBaud = baud == 4800 ? "4800BPS" : "9600BPS";
        OpenSimulator(settings);
        for (const QuantityFacts& facts : kQuantities) {
            const QueryKind kind = facts.kind;
            const int n = Query(kind);
            // A reply is address, function, byte count, data and two CRC bytes, so five more than
            // its data: 34 + 5 = 39 for all values, 2 + 5 = 7 for the unit, 4 + 5 = 9 for any
            // other value.
            EXPECT_EQ(n, kind == QK_ALL    ? 39
                         : kind == QK_UNIT ? 7
                                           : 9)
                << "the count read, not the count asked";
            EXPECT_EQ(Decode(n), "") << "kind " << kind;
            EXPECT_EQ(notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        }
        for (const QueryKind kind : kSingleValueKinds)
            EXPECT_EQ(ValueText(kind), kKnownTexts[static_cast<std::size_t>(kind)]) << "kind " << kind;
        link.ClosePort();
        sim.reset();
    }
}

TEST_F(SerialLinkTest, OpenReportsThePortAsTypedAndSetsTheWholeLine) {
    StartSimulator();
    // Leave the line as another program might: 7 bits, even parity, 2 stop bits, hardware flow
    // control, canonical mode with echo.
    const int other = ::open(g_strPort.c_str(), O_RDWR | O_NOCTTY);
    termios line{};
    tcgetattr(other, &line);
    line.c_cflag = (line.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    line.c_lflag |= ICANON | ECHO;
    cfsetspeed(&line, B19200);
    tcsetattr(other, TCSANOW, &line);

    g_strPort = g_strPort.substr(5); // "pts/N", looked up under /dev/
    g_strBaud = "4800BPS";
    ASSERT_EQ(link.OpenPort(), 1);
    // mid(3) drops the three characters that Info puts in front, leaving the bare speed text in
    // the middle of the notice.
    EXPECT_EQ(notices.Take(), QStringList{Info(kPortOpenedText) + QString::fromStdString(g_strPort) +
                                          Info(kBaudText).mid(3) + "4800BPS"});

    // Line settings belong to the terminal and not to a descriptor, so this second descriptor sees
    // what the link has set.
    tcgetattr(other, &line);
    ::close(other);
    EXPECT_EQ(cfgetospeed(&line), B4800);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u) << "raw mode";
}

TEST_F(SerialLinkTest, SpeedOtherThanExactly4800IsNineThousandSixHundred) {
    SimulatorSettings at4800 = KnownSettings();
    at4800.baud = 4800;
    // The lower-case letters are the point: this is not the exact text 4800BPS, so the port opens
    // at 9600 and the two ends disagree.
    g_strBaud = "4800bps";
    OpenSimulator(at4800);
    EXPECT_EQ(Query(QK_UNIT, 300ms), 0) << "a transmitter at 4800 does not understand 9600";
    EXPECT_EQ(notices.Take(), (QStringList{Info(kSentText), Error(kNoResponseText)}));
}

TEST_F(SerialLinkTest, OpeningTwiceKeepsTheFirstPort) {
    OpenSimulator();
    EXPECT_EQ(link.OpenPort(), 0);
    EXPECT_EQ(notices.Take(), QStringList{Error(kPortAlreadyOpenText)});
    // The refused second open must leave the first port working.
    EXPECT_EQ(Decode(Query(QK_UNIT)), "");
}

TEST_F(SerialLinkTest, WithoutAPortNothingIsSentAndTheSystemIsBusy) {
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), -1);
    EXPECT_EQ(g_bIdle, 0);
    EXPECT_EQ(g_bSent, 0);
    EXPECT_EQ(link.ReadReply(g_ReplyBuffer.data(), 512), -1);
    // Draining without a port gives 0 and no notice; the two notices below come from the send and
    // the read.
    EXPECT_EQ(link.DrainInput(g_ReplyBuffer.data(), 512), 0);
    EXPECT_EQ(notices.Take(), (QStringList{Error(kPortNotOpenText), Error(kPortNotOpenText)}));
}

TEST_F(SerialLinkTest, FaultyTransmittersGiveTheirNotices) {
    // Each row gives the bytes expected back and the text they decode to. An exception reply has 5
    // bytes: address, function, code and two CRC bytes. A bad CRC or garbage keeps the full 9, so
    // the length alone does not betray it.
    const struct {
        const char* name;
        Fault fault;
        int replyBytes;
        std::string_view decoded;
    } rows[] = {
        {"silent", Fault::Silent, 0, ""},
        {"truncated", Fault::Truncated, 4, kIncompleteReplyText},
        {"bad CRC", Fault::BadCrc, 9, kCorruptReplyText},
        {"garbage", Fault::Garbage, 9, kCorruptReplyText},
        {"exception", Fault::Exception, 5, kAddressErrorText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimulatorSettings settings = KnownSettings();
        settings.slave.fault = row.fault;
        settings.slave.exceptionCode = 2;
        ResetWindowState();
        OpenSimulator(settings);
        const int n = Query(QK_INSTANT_FLOW, 1s);
        EXPECT_EQ(n, row.replyBytes);
        // The link reports a response for any bytes at all; judging them is left to the decoding.
        EXPECT_EQ(notices.Take(),
                  (QStringList{Info(kSentText), n > 0 ? Info(kResponseText) : Error(kNoResponseText)}));
        if (n > 0) {
            EXPECT_EQ(Decode(n), row.decoded);
        }
        EXPECT_EQ(g_strInstantFlow, "") << "no value from a faulty reply";
        link.ClosePort();
        sim.reset();
    }
}

TEST_F(SerialLinkTest, LateReplyIsDrainedBeforeTheNextRequest) {
    SimulatorSettings slow = KnownSettings();
    slow.replyDelayMs = 2000; // far beyond the short wait below, however slow the machine
    OpenSimulator(slow);
    // Gives up after 20 ms, while the reply is still about two seconds away.
    EXPECT_EQ(Query(QK_TOTAL_HIGH, 20ms), 0);
    // The old reply has to be waiting in the input before the next request goes out, or there
    // would be nothing to drain.
    ASSERT_TRUE(WaitForReply(QK_TOTAL_HIGH, 10s)) << "the late reply arrives after the wait";
    sim->Configure(KnownSettings());
    const int n = Query(QK_UNIT);
    // Had the 9 late bytes stayed, they would have come ahead of these 7.
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Decode(n), "");
    EXPECT_EQ(g_strUnit, "kg/m");
    EXPECT_EQ(g_strTotalHigh, "") << "the late reply was never decoded";
}

// The wait may end while a reply is crossing the line: it is read to its end, never cut.
TEST_F(SerialLinkTest, AReplyArrivingAsTheWaitEndsIsReadWhole) {
    SimulatorSettings paced = KnownSettings();
    paced.paced = true;
    OpenSimulator(paced);
    g_nQueryKind = QK_ALL;
    ASSERT_EQ(link.SendFrame(BuildRequest(), 8), 8);
    ASSERT_TRUE(WaitForQueued(1, 5s)) << "the wait ends as the reply's first byte comes";
    // Called with perhaps one byte of 39 received, so it has to go on reading until the reply is
    // complete.
    const int n = link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    EXPECT_EQ(n, static_cast<int>(ReplyLength(QK_ALL)));
    EXPECT_EQ(Decode(n), "");
    EXPECT_EQ(g_strUnit, "kg/m");
}

TEST_F(SerialLinkTest, StuckWriteFailsWithinASecondAndLeavesNothingBehind) {
    OpenSimulator();
    const int other = ::open(g_strPort.c_str(), O_RDWR | O_NOCTTY);
    tcflow(other, TCOOFF); // output suspended, as by a peer's XOFF or a wedged adapter
    g_nQueryKind = QK_INSTANT_FLOW;
    // A stuck write gives 0, unlike the -1 of a lost port: the port stays open and is used again
    // below.
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), 0);
    EXPECT_EQ(g_bSent, 0);
    EXPECT_EQ(g_bIdle, 0);
    EXPECT_EQ(notices.Take(), QStringList{Error(kSendFailedText)});
    tcflow(other, TCOON);
    ::close(other);
    notices.Take();
    // The other descriptor is closed by now, but it was open since the last accepted reply, so
    // this one is discarded; the next query is accepted.
    EXPECT_EQ(Query(QK_UNIT), 0) << "the line was not ours alone since the last reply";
    EXPECT_TRUE(notices.Take().value(1).contains(QStringLiteral("同时被其他程序使用")));

    EXPECT_EQ(Query(QK_UNIT), 7) << "the unsent frame did not go out glued to the next one";
    // The two queries after the stall; the suspended frame never reached the simulator.
    EXPECT_EQ(sim->RequestsReceived(), 2);
}

// A program that opens the port after us, root included (the terminal's exclusive mode stops
// anyone else), may poll the same transmitter: nothing read while it is there is a reply of ours.
TEST_F(SerialLinkTest, AProgramThatOpensThePortLaterStopsEveryReplyUntilItLeaves) {
    OpenSimulator();
    ASSERT_EQ(Query(QK_TEMPERATURE), 9);
    notices.Take();
    QProcess later;
    // The shell opens the port as descriptor 3 and then becomes sleep, keeping both descriptor and
    // process number, so the notice must name sleep with this pid. The word held is printed once
    // the port is open, which is what the test waits for.
    later.start("sh", {"-c", "exec 3<>\"$0\"; echo held; exec sleep 60", QString::fromStdString(g_strPort)});
    ASSERT_TRUE(later.waitForReadyRead(10000));
    const qint64 pid = later.processId();
    // Two rounds, since the refusal must last as long as the other program does and not just for
    // one reply.
    for (int round = 0; round < 2; ++round) {
        // A marker that any decoded value would overwrite.
        ValueText(QK_PRESSURE) = "shown";
        const int n = Query(QK_PRESSURE);
        EXPECT_EQ(n, 0);
        const QStringList said = notices.Take();
        ASSERT_EQ(said.size(), 2);
        EXPECT_EQ(said[1],
                  Error(SharedLineText(QStringLiteral("sleep(进程 %1)").arg(pid).toStdString()).c_str()));
        EXPECT_EQ(ValueText(QK_PRESSURE), "shown");
    }
    later.kill();
    // Waits for the process to be gone, and its descriptor with it, before asking again.
    ASSERT_TRUE(later.waitForFinished(10000));
    const int n = Query(QK_PRESSURE);
    EXPECT_EQ(n, 9) << "alone again";
    EXPECT_EQ(Decode(n), "");
    EXPECT_EQ(ValueText(QK_PRESSURE), kKnownTexts[QK_PRESSURE]);
}

// socat's virtual ports hold both ends of their pseudo-terminal: it relays the line, and the
// port is ours to use.
TEST_F(SerialLinkTest, ASocatVirtualPortIsAccepted) {
    StartSimulator();
    const SocatRelay socat(sim->DevicePath());
    ASSERT_TRUE(socat.Ready()) << "socat is installed and running";
    g_strPort = socat.Port().toStdString();
    ASSERT_EQ(link.OpenPort(), 1) << notices.texts.join('\n').toStdString();
    notices.Take();
    const int n = Query(QK_ALL);
    // Both ends being held by socat must not count as another program sharing the line, or this
    // reply would be withheld.
    EXPECT_EQ(n, 39);
    EXPECT_EQ(Decode(n), "");
    link.ClosePort();
}

TEST_F(SerialLinkTest, UnpluggedDeviceIsNoticedAndCanBeOpenedAgain) {
    OpenSimulator();
    sim->Stop(); // the far end of the pseudo-terminal goes away, as an unplugged adapter does
    g_nQueryKind = QK_UNIT;
    // The send itself discovers the loss and marks the port closed; the read after it then fails
    // with a notice of its own.
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), -1);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_EQ(link.ReadReply(g_ReplyBuffer.data(), 512), -1);
    EXPECT_EQ(notices.Take(), (QStringList{Error(kPortNotOpenText), Error(kPortNotOpenText)}));

    StartSimulator();
    ASSERT_EQ(link.OpenPort(), 1);
    notices.Take();
    EXPECT_EQ(Decode(Query(QK_UNIT)), "");
}

TEST_F(SerialLinkTest, UnpluggedWhileWaitingForTheReply) {
    OpenSimulator();
    g_nQueryKind = QK_UNIT;
    // Here the request gets out before the device goes, so it falls to ReadReply to notice the
    // loss and close the port.
    ASSERT_EQ(link.SendFrame(BuildRequest(), 8), 8);
    sim->Stop();
    EXPECT_EQ(link.ReadReply(g_ReplyBuffer.data(), 512), -1);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_EQ(notices.Take(), (QStringList{Info(kSentText), Error(kPortNotOpenText)}));
}

// Bytes that no request asked for: a babbling device, another master's half-finished exchange.
class StrayBytesTest : public LinkFixture {
  protected:
    // The base fixture is set up first; the port is then opened on the scripted slave, and the
    // notice of opening is discarded so that tests start with an empty record.
    void SetUp() override {
        LinkFixture::SetUp();
        g_strPort = slave.Path();
        ASSERT_EQ(link.OpenPort(), 1);
        notices.Take();
    }

    ScriptedSlave slave;
};

TEST_F(StrayBytesTest, HoldsAtMost512AndTheNextReplyStartsClean) {
    slave.Send(Bytes(5000, 0x5A));
    ASSERT_TRUE(WaitForQueued(512, 5s));
    EXPECT_EQ(Peeked().Held(), 512u) << "what the program holds of the flood";
    // No request was sent, so the test sets the flag that a send would have set before it reads.
    g_bSent = 1;
    EXPECT_EQ(link.ReadReply(g_ReplyBuffer.data(), 512), 512);
    notices.Take();

    // Address, function, a byte count of 2 and the unit's two bytes; with the CRC that makes the 7
    // bytes expected below.
    slave.Script({{WithCrc("01 03 02 07 00")}});
    ASSERT_EQ(Query(QK_UNIT), 7) << "the drain before the send took the whole flood, the driver's too";
    EXPECT_EQ(DecodeReply(QK_UNIT, g_ReplyBuffer.data(), 7).errorText, "");
    EXPECT_EQ(g_strUnit, "kg/m");
}

TEST_F(StrayBytesTest, AnotherMastersHalfReplyIsGoneBeforeTheRequest) {
    // The byte count 0x22 announces 34 data bytes, a frame of 39, but 9 arrive. That is also the
    // length of the reply expected next, so a leftover could not be told by its length.
    slave.Send(Hex("01 03 22 41 48 00 00 41 58")); // cut off where that master stopped reading
    ASSERT_TRUE(WaitForQueued(9, 5s));
    // 41 48 00 00 is 12.5 as a big-endian IEEE 754 float, shown with six decimals.
    slave.Script({{WithCrc("01 03 04 41 48 00 00")}});
    const int n = Query(QK_INSTANT_FLOW);
    ASSERT_EQ(n, 9);
    EXPECT_EQ(DecodeReply(QK_INSTANT_FLOW, g_ReplyBuffer.data(), n).errorText, "");
    EXPECT_EQ(g_strInstantFlow, "12.500000");
}

} // namespace
