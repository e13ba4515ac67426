#include "dialog/decode_reply.h"
#include "dialog/dialog_texts.h"
#include "dialog/link_texts.h"
#include "dialog/window_state.h"
#include "qt/link/qt_line.h"
#include "qt/link/utf8_text.h"
#include "support/dialog_fixture.h"
#include "support/modbus_tcp_gateway.h"
#include "support/ser2net_server.h"
#include "support/serving_reader.h"
#include "support/shared_address_bus.h"

#include "support/loopback_port.h"
#include "support/loopback_server.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <pwd.h>
#include <unistd.h>

using namespace hq5n::dialog;
using namespace hq5n::qt;
using namespace hq5n::protocol;

namespace {

QString Opened(const std::string& port, const char* baud) {
    return Info(kPortOpenedText) + QString::fromStdString(port) + Utf8Text(kBaudText) +
           QString::fromUtf8(baud);
}

// All values asked three times in a row, each read and shown.
void ReadsAllValuesRoundAfterRound(DialogDriver& ui) {
    for (int round = 0; round < 3; ++round) {
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        QCOMPARE(ui.Boxes(), KnownBoxes());
    }
}

// A mosquitto broker of the test's own on a loopback port picked free, open to anyone there.
struct AnonymousBroker {
    AnonymousBroker()
        : port(FreeLoopbackPort()) {
        QFile config(dir.filePath("mosquitto.conf"));
        config.open(QIODevice::WriteOnly);
        // As root, mosquitto would otherwise become the user mosquitto.
        config.write(QString("user %1\nallow_anonymous true\nlistener %2 127.0.0.1\n")
                         .arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))
                         .arg(port)
                         .toUtf8());
        config.close();
        process.setStandardOutputFile(QProcess::nullDevice());
        EndsWithTest(process);
        process.start("mosquitto", {"-c", config.fileName()});
    }
    ~AnonymousBroker() {
        process.kill();
        process.waitForFinished(5000);
    }
    bool Listens() const {
        for (int tries = 0; tries < 500 && !Listening(port); ++tries)
            QThread::msleep(20);
        return Listening(port);
    }

    QTemporaryDir dir;
    std::uint16_t port;
    QProcess process;
};

} // namespace

class TransmitterDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void startsWithTheBuiltInSettings() {
        DialogDriver ui;
        ui.dlg->OnInitDialog();
        QCOMPARE(ui.Shown(IDC_PORT), QStringLiteral("COM1"));
        QCOMPARE(ui.Shown(IDC_BAUD), QStringLiteral("9600BPS"));
        QCOMPARE(ui.Shown(IDC_STATION), QStringLiteral("0"));
        QCOMPARE(ui.Boxes(), EmptyBoxes());
        QVERIFY(ui.dlg->isVisible());
        QCOMPARE(ui.notices.texts, QStringList{Opened("COM1", "9600BPS")}); // reported at once
    }

    void allValuesFillEveryBoxAfterItsNotices() {
        DialogDriver ui;
        ui.StartOnSimulator();
        QCOMPARE(ui.notices.Take(), QStringList{Opened(ui.sim->DevicePath(), "9600BPS")});
        ui.Click(IDC_QUERY_ALL);
        QCOMPARE(ui.notices.texts, QStringList{Info(kSentText)});
        QCOMPARE(ui.Shown(IDC_INSTANT_FLOW), QString()); // nothing before the wait ends
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        QCOMPARE(ui.Boxes(), KnownBoxes());
    }

    void everyButtonQueriesItsOwnValue() {
        DialogDriver ui;
        ui.StartOnSimulator();
        for (const QueryKind kind : kSingleValueKinds) {
            ui.Click(kQueryButtons[kind]);
            QVERIFY(ui.WaitUntilIdle());
            for (const ValueBox& box : kValueBoxes)
                QCOMPARE(ui.Shown(box.id),
                         box.kind <= kind
                             ? QString::fromStdString(kKnownTexts[static_cast<std::size_t>(box.kind)])
                             : QString());
        }
        QCOMPARE(ui.sim->RequestsReceived(), QK_ALL);
    }

    void aLateReplyIsNeverShownForTheNextRequest() {
        DialogDriver ui(kReplyWait);
        SimulatorSettings late;
        late.fixed = KnownValues();
        late.replyDelayMs = 4000;
        ui.sim->Configure(late);
        ui.notices.waitsForTheTransmitter = false;
        ui.StartOnSimulator();
        ui.notices.Take();
        ui.Click(IDC_QUERY_WORKING_FLOW);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Error(kNoResponseText)}));
        // Played, not waited for: the next request goes out about 3 s after the first, so that the
        // late reply (at 4 s) comes in the middle of its wait rather than at either end.
        QTest::qWait(1000);
        ui.Click(IDC_QUERY_INSTANT_FLOW);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(),
                 (QStringList{Info(kSentText), Info(kResponseText), Error(kInDoubtReplyText)}));
        QCOMPARE(ui.Shown(IDC_INSTANT_FLOW), QString());
        QCOMPARE(ui.Shown(IDC_WORKING_FLOW), QString());
    }

    // A reply under way when the wait ends is read to its end, round after round.
    void aReplyUnderWayAtTheEndOfTheWaitIsReadWhole() {
        DialogDriver ui;
        SimulatorSettings late;
        late.fixed = KnownValues();
        late.paced = true;       // its 39 bytes take 41 ms at 9600 bit/s
        late.replyDelayMs = 210; // and begin some 30 ms before the wait of 250 ms ends
        ui.sim->Configure(late);
        ui.notices.waitsForTheTransmitter = false; // the wait begins as the request goes out
        ui.StartOnSimulator();
        ui.notices.Take();
        ReadsAllValuesRoundAfterRound(ui);
    }

    // Two devices at the station asked: a second answer 60 ms after the first.
    void twoAnswersToOneRequestShowNoValue() {
        using namespace std::chrono_literals;
        SharedAddressBus bus({{1, 0ms, KnownValues()}, {1, 60ms, KnownValues()}});
        DialogDriver ui;
        ui.StartOnOwnLine(bus.Path());
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(),
                 (QStringList{Info(kSentText), Info(kResponseText), Error(TwoDevicesText(0).c_str())}));
        QCOMPARE(ui.Boxes(), EmptyBoxes());
    }

    // A cheap adapter's noise as it turns round, a silence, then the reply: the window sees the
    // bytes come while it waits, and reads the reply. (Glued noise, which no pseudo-terminal can
    // promise to hand over in one piece, is the shared behaviour's test.)
    void noiseTheLineFellSilentAfterIsAFrameOfItsOwn() {
        using namespace std::chrono_literals;
        SharedAddressBus bus({{0, 0ms, {}, Hex("11 22 33")}, {0, 100ms, KnownValues()}});
        DialogDriver ui;
        ui.StartOnOwnLine(bus.Path());
        ReadsAllValuesRoundAfterRound(ui);
    }

    void updateParamsReopensWithTheNewSettings() {
        DialogDriver ui;
        g_strPort = "/dev/hq5n-no-such-port";
        ui.dlg->OnInitDialog();
        ui.notices.Take();
        SimulatorSettings at4800;
        at4800.fixed = KnownValues();
        at4800.baud = 4800;
        ui.sim->Configure(at4800);

        const QString port = QString::fromStdString(ui.sim->DevicePath());
        ui.Type(IDC_PORT, port);
        static_cast<QComboBox*>(ui.dlg->GetDlgItem(IDC_BAUD))->setCurrentIndex(0);
        ui.Type(IDC_STATION, QStringLiteral("unconfirmed"));
        ui.Click(IDC_UPDATE_PARAMS);
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kPortSetText) + port + Utf8Text(kBaudText) + "4800BPS",
                                                 Opened(ui.sim->DevicePath(), "4800BPS")}));
        QCOMPARE(ui.Shown(IDC_STATION), QStringLiteral("0")); // data exchange out restores the model

        ui.Click(IDC_QUERY_UNIT);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
    }

    void portNameIsOpenedAndReportedAsTyped() {
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.notices.Take();
        ui.Type(IDC_PORT, QStringLiteral("com2"));
        ui.Click(IDC_UPDATE_PARAMS);
        const QStringList texts = ui.notices.Take();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], Info(kPortSetText) + "com2" + Utf8Text(kBaudText) + "9600BPS");
        QVERIFY(texts[1].startsWith(Error(kPortOpenFailedText) + "\n")); // this machine has no COM2
        QCOMPARE(g_strPort, std::string("com2"));
        QCOMPARE(ui.Shown(IDC_PORT), QStringLiteral("COM2")); // the list item is selected
    }

    void enterKeepsTheWindowOpen() {
        DialogDriver ui;
        ui.StartOnSimulator();
        auto* portBox = static_cast<QComboBox*>(ui.dlg->GetDlgItem(IDC_PORT));
        const int items = portBox->count();
        for (int id : {IDC_STATION, IDC_INSTANT_FLOW, IDC_PORT}) {
            ui.Type(id, QStringLiteral("1"));
            QTest::keyClick(ui.Edit(id), Qt::Key_Return);
            QTest::keyClick(ui.Edit(id), Qt::Key_Enter, Qt::KeypadModifier);
        }
        QVERIFY(ui.dlg->isVisible());
        QVERIFY(g_bPortOpen == 1);
        QCOMPARE(portBox->count(), items); // a typed port name does not become a list item
        QCOMPARE(ui.notices.Take(),
                 QStringList{Opened(ui.sim->DevicePath(), "9600BPS")}); // and no button was pressed

        auto* unitButton = ui.dlg->GetDlgItem(IDC_QUERY_UNIT);
        unitButton->setFocus();
        QTest::keyClick(unitButton, Qt::Key_Return);
        QCOMPARE(ui.notices.Take(), QStringList{Info(kSentText)}); // Enter presses the focused button
        QVERIFY(ui.WaitUntilIdle());
    }

    void everyWayOutClosesThePort_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("exit button") << "exit";
        QTest::newRow("Alt+X") << "alt-x";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close box") << "close";
    }

    void everyWayOutClosesThePort() {
        QFETCH(QString, way);
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ui.dlg.get()));
        QVERIFY(g_bPortOpen == 1);
        if (way == "exit")
            ui.Click(IDC_EXIT);
        else if (way == "alt-x")
            QTest::keyClick(ui.dlg.get(), Qt::Key_X, Qt::AltModifier);
        else if (way == "esc")
            QTest::keyClick(ui.Edit(IDC_STATION), Qt::Key_Escape);
        else
            ui.dlg->close();
        QTRY_VERIFY(!ui.dlg->isVisible()); // a mnemonic presses its button after a short flash
        QVERIFY(g_bPortOpen == 0);
        QVERIFY(!static_cast<QtLine&>(*g_hComm).IsOpen());
    }

    // A serial device server's address typed into the port box, as an operator would.
    void readsATransmitterBehindASerialServer() {
        DialogDriver ui;
        ui.StartOnSimulator();
        Ser2net server(ui.sim->DevicePath());
        ui.notices.Take();
        ui.Type(IDC_PORT, server.Raw());
        ui.Click(IDC_UPDATE_PARAMS);
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kPortSetText) + server.Raw() + kBaudText + "9600BPS",
                                                 Opened(server.Raw().toStdString(), "9600BPS") +
                                                     QString::fromUtf8(kServerSpeedText)}));
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        QCOMPARE(ui.Boxes(), KnownBoxes());
    }

    // A Modbus TCP gateway in front of the transmitter: the window's notices and values as on its
    // own line, the gateway named as it opens.
    void readsATransmitterBehindAModbusTcpGateway() {
        DialogDriver ui;
        ui.StartOnSimulator();
        ModbusTcpGateway gateway(ui.sim->DevicePath());
        ui.notices.Take();
        ui.Type(IDC_PORT, gateway.Url());
        ui.Click(IDC_UPDATE_PARAMS);
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kPortSetText) + gateway.Url() + kBaudText + "9600BPS",
                                                 Opened(gateway.Url().toStdString(), "9600BPS") +
                                                     QString::fromUtf8(kServerSpeedText)}));
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        QCOMPARE(ui.Boxes(), KnownBoxes());
    }

    // A transmitter too slow for the window's wait behind a gateway: its late reply comes, under its
    // own transaction, in the next request's wait, and is no value of that request's, though it is
    // of the same length.
    void aLateReplyThroughAGatewayIsNeverShownForTheNextRequest() {
        DialogDriver ui(std::chrono::milliseconds(1000));
        SimulatorSettings late;
        late.fixed = KnownValues();
        late.replyDelayMs = 1500;
        ui.sim->Configure(late);
        ui.notices.waitsForTheTransmitter = false;
        ui.StartOnSimulator();
        ModbusTcpGateway gateway(ui.sim->DevicePath());
        ui.Type(IDC_PORT, gateway.Url());
        ui.Click(IDC_UPDATE_PARAMS);
        ui.notices.Take();
        ui.Click(IDC_QUERY_WORKING_FLOW);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Error(kNoResponseText)}));
        // The gateway, one request at a time, sends the late reply at 1.5 s, within this wait.
        ui.Click(IDC_QUERY_INSTANT_FLOW);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(),
                 (QStringList{Info(kSentText), Info(kResponseText), Error(kLateReplyText)}));
        QCOMPARE(ui.Shown(IDC_INSTANT_FLOW), QString());
        QCOMPARE(ui.Shown(IDC_WORKING_FLOW), QString());
    }

    // The reader owning the line and serving it, a poll of another reader through it, and the
    // window through it too: each gets its own values, none another's.
    // The operator's window and a polling reader that publishes over MQTT, on one line through the
    // serving reader: each gets its own values, on the screen, in the poll's output and at the
    // broker.
    void sharesTheReadersLineWithAPoll() {
        // The operator's own two seconds: the window's request waits its turn behind the poll's.
        DialogDriver ui(hq5n::dialog::kReplyWait);
        ui.StartOnSimulator();
        ServingReader server({"--port", QString::fromStdString(ui.sim->DevicePath())});
        QVERIFY2(server.Port() != 0, qPrintable(server.Err()));
        AnonymousBroker broker;
        QVERIFY(broker.Listens());
        // Line by line (-d tells when the broker has taken the subscription), before the first
        // reading is published.
        QProcess published;
        published.start("stdbuf", {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p",
                                   QString::number(broker.port), "-d", "-v", "-t", "shared/1/temperature",
                                   "-t", "shared/1/pressure", "-C", "80", "-W", "60"});
        QVERIFY(published.waitForStarted());
        QByteArray heard;
        for (int tries = 0; tries < 100 && !heard.contains("received SUBACK"); ++tries) {
            published.waitForReadyRead(100);
            heard += published.readAllStandardOutput();
        }
        QVERIFY2(heard.contains("received SUBACK"), heard.constData());
        QProcess poll;
        poll.start(QStringLiteral(HQ5N_QUERY),
                   {"--port", server.Url(), "--format", "json", "--interval", "0", "--count", "40", "--mqtt",
                    "mqtt://127.0.0.1:" + QString::number(broker.port) + "/shared", "temperature",
                    "pressure"});
        QVERIFY(poll.waitForStarted());
        ui.notices.Take();
        ui.Type(IDC_PORT, server.Url());
        ui.Click(IDC_UPDATE_PARAMS);
        ui.notices.Take();
        for (int query = 0; query < 3; ++query) {
            ui.Click(IDC_QUERY_ALL);
            QVERIFY(ui.WaitUntilIdle());
            QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
            QCOMPARE(ui.Boxes(), KnownBoxes());
        }
        QVERIFY(Ended(poll, 60000));
        QVERIFY2(poll.exitCode() == 0, poll.readAllStandardError().constData());
        const QStringList readings =
            QString::fromUtf8(poll.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(readings.size(), 80);
        for (const QString& line : readings) {
            const QJsonObject values = QJsonDocument::fromJson(line.toUtf8()).object()["values"].toObject();
            const QJsonValue known = values.contains("temperature") ? QJsonValue(-10) : QJsonValue(101.325);
            QVERIFY2(values.size() == 1 && values.begin().value() == known, qPrintable(line));
        }
        QVERIFY(Ended(published, 60000));
        heard += published.readAllStandardOutput();
        QStringList messages;
        for (const QString& line : QString::fromUtf8(heard).split('\n', Qt::SkipEmptyParts))
            if (line.startsWith("shared/1/"))
                messages << line;
        QCOMPARE(messages.size(), 80);
        for (const QString& message : messages) {
            const QString topic = message.section(' ', 0, 0);
            const QJsonObject payload = QJsonDocument::fromJson(message.section(' ', 1).toUtf8()).object();
            const double known = topic.endsWith("temperature") ? -10 : 101.325;
            QVERIFY2(payload["value"].toDouble() == known, qPrintable(message));
        }
    }

    // A server that takes seconds to connect (RFC 2217's confirmation never comes): the window
    // keeps running its event loop under the busy cursor, and a key pressed meanwhile arrives,
    // after the open, where it was typed.
    void connectingKeepsTheWindowAliveAndItsKeys() {
        LoopbackServer silent(
            [](LoopbackConnection& connection) { connection.ReceiveAtLeast(1 << 20, 4000); });
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.notices.Take();
        ui.Type(IDC_PORT, QString::fromStdString(silent.Address("rfc2217")));
        ui.Type(IDC_STATION, QStringLiteral("1"));
        QLineEdit* station = ui.Edit(IDC_STATION);
        int ticks = 0, busyTicks = 0;
        QString stationWhileConnecting;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            if (QGuiApplication::overrideCursor() &&
                QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor)
                ++busyTicks;
            stationWhileConnecting = station->text();
        });
        tick.start(100);
        QTimer::singleShot(300, [&] {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    ui.dlg->windowHandle(), type, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
        });
        ui.dlg->OnUpdateParams();
        tick.stop();
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(busyTicks, ticks);
        QCOMPARE(stationWhileConnecting, QStringLiteral("1")); // held back, not lost
        QVERIFY(!QGuiApplication::overrideCursor());
        QTRY_VERIFY2(station->text().endsWith('7'), qPrintable(station->text()));
    }

    void unpluggedAdapterIsReportedAndCanBeReopened() {
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.notices.Take();
        ui.sim->Stop();
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Error(kPortNotOpenText), Error(kNoResponseText)}));

        ui.sim->Start(); // plugged in again: a new device
        ui.Type(IDC_PORT, QString::fromStdString(ui.sim->DevicePath()));
        ui.Click(IDC_UPDATE_PARAMS);
        ui.notices.Take();
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));

        ui.Click(IDC_QUERY_UNIT);
        ui.sim->Stop(); // unplugged during the reply wait, while the event loop watches the port
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Error(kPortNotOpenText)}));
        QVERIFY(g_bPortOpen == 0);
    }
};

QTEST_MAIN(TransmitterDlgTest)
#include "transmitter_dlg_test.moc"
