// The window's link to transmitters behind a serial device server: ser2net in front of the
// simulator, on loopback ports.

#include "dialog/link_texts.h"
#include "dialog/value_boxes.h"
#include "support/link_fixture.h"
#include "support/ser2net_server.h"

using namespace hq5n::dialog;

namespace {

class NetworkLinkTest : public LinkFixture {
  protected:
    // Puts ser2net in front of a simulator running at the given speed. The simulator starts first
    // because the server needs its device path. g_strBaud is left alone: the speed the window asks
    // for is the test's own choice.
    void Serve(int baud) {
        SimulatorSettings settings = KnownSettings();
        settings.baud = baud;
        StartSimulator(settings);
        server = std::make_unique<Ser2net>(sim->DevicePath());
    }

    // Declared in the derived fixture, so it is destroyed before the simulator whose device it
    // holds.
    std::unique_ptr<Ser2net> server;
};

TEST_F(NetworkLinkTest, ReadsEveryValueThroughBothModes) {
    Serve(4800);
    g_strBaud = "4800BPS";
    // RFC 2217 carries line settings over the connection, so the 4800 asked for here reaches the
    // server's serial port.
    g_strPort = server->Rfc2217().toStdString();
    ASSERT_EQ(link.OpenPort(), 1) << notices.texts.join('\n').toStdString();
    EXPECT_EQ(notices.Take(), QStringList{Info(kPortOpenedText) + server->Rfc2217() + kBaudText + "4800BPS"});
    EXPECT_EQ(Decode(Query(QK_ALL)), "");
    EXPECT_EQ(notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
    for (const QueryKind kind : kSingleValueKinds)
        EXPECT_EQ(ValueText(kind), kKnownTexts[static_cast<std::size_t>(kind)]) << "kind " << kind;
    link.ClosePort();

    // Raw TCP: the server's own 9600 holds, and the notice says so; the transmitter at 4800 is deaf.
    ASSERT_TRUE(server->WaitUntilDeviceFree());
    g_strPort = server->Raw().toStdString();
    ASSERT_EQ(link.OpenPort(), 1) << notices.texts.join('\n').toStdString();
    EXPECT_EQ(notices.Take(), QStringList{Info(kPortOpenedText) + server->Raw() + kBaudText + "4800BPS" +
                                          QString::fromUtf8(kServerSpeedText)});
    EXPECT_EQ(Query(QK_UNIT, std::chrono::milliseconds(500)), 0);
    EXPECT_EQ(notices.Take(), (QStringList{Info(kSentText), Error(kNoResponseText)}));
}

TEST_F(NetworkLinkTest, AServerGoneIsAPortGoneAndOpensAgain) {
    Serve(9600);
    g_strPort = server->Raw().toStdString();
    ASSERT_EQ(link.OpenPort(), 1);
    notices.Take();
    // The link still believes the port open; the send is what finds the loss, returns -1 and marks
    // the port closed, with a single notice.
    server->Stop();
    g_nQueryKind = QK_UNIT;
    EXPECT_EQ(link.SendFrame(BuildRequest(), 8), -1);
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_EQ(notices.Take(), QStringList{Error(kPortNotOpenText)});

    // With nothing listening, the connection is refused, and the system's reason follows the fixed
    // text.
    EXPECT_EQ(link.OpenPort(), 0);
    const QStringList refused = notices.Take();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith(Error(kPortOpenFailedText)) && refused[0].contains("拒绝连接"))
        << refused[0].toStdString();

    // g_strPort is not set again, so the server has to come back at the same address.
    server->Start();
    ASSERT_EQ(link.OpenPort(), 1) << notices.texts.join('\n').toStdString();
    notices.Take();
    EXPECT_EQ(Decode(Query(QK_UNIT)), "");
    EXPECT_EQ(ValueText(QK_UNIT), kKnownTexts[QK_UNIT]);
}

} // namespace
