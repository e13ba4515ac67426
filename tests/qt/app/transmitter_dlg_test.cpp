#include "dialog/dialog_texts.h"
#include "dialog/link_texts.h"
#include "protocol/decode_reply.h"
#include "protocol/protocol_state.h"
#include "qt/link/qt_serial_line.h"
#include "support/dialog_fixture.h"

#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString Opened(const std::string& port, const char* baud) {
    return Info(kPortOpenedText) + QString::fromStdString(port) + Utf8Text(kBaudText) +
           QString::fromUtf8(baud);
}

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
        for (int box : kValueBoxes)
            QCOMPARE(ui.Shown(box), QString());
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
        for (int kind = 0; kind < QK_ALL; ++kind)
            QCOMPARE(ui.Shown(kValueBoxes[kind]),
                     QString::fromStdString(kKnownTexts[static_cast<std::size_t>(kind)]));
    }

    void everyButtonQueriesItsOwnValue() {
        DialogDriver ui;
        ui.StartOnSimulator();
        for (int kind = 0; kind < QK_ALL; ++kind) {
            ui.Click(kQueryButtons[kind]);
            QVERIFY(ui.WaitUntilIdle());
            for (int other = 0; other < QK_ALL; ++other)
                QCOMPARE(ui.Shown(kValueBoxes[other]),
                         other <= kind ? QString::fromStdString(kKnownTexts[static_cast<std::size_t>(other)])
                                       : QString());
        }
        QCOMPARE(ui.sim->RequestsReceived(), QK_ALL);
    }

    void busyGuardRefusesQueriesAndLinkChanges() {
        DialogDriver ui(std::chrono::milliseconds(1000));
        ui.StartOnSimulator();
        ui.notices.Take();
        ui.Click(IDC_QUERY_UNIT);
        ui.Click(IDC_QUERY_ALL);
        ui.Type(IDC_PORT, QStringLiteral("COM2"));
        ui.Click(IDC_UPDATE_PARAMS);
        QCOMPARE(ui.notices.Take(),
                 (QStringList{Info(kSentText), Error(kBusyText), Error(kBusyNoLinkChangeText)}));
        QCOMPARE(g_strPort, ui.sim->DevicePath());
        QVERIFY(g_bPortOpen == 1);

        // The station may change during the wait; only later requests carry it.
        ui.Type(IDC_STATION, QStringLiteral("9"));
        ui.Click(IDC_CONFIRM_ADDRESS);
        QCOMPARE(ui.notices.Take(), QStringList{Info(kStationSetText) + "9"});
        QCOMPARE(g_nStation, 9);

        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), QStringList{Info(kResponseText)});
        QCOMPARE(ui.Shown(IDC_UNIT), QStringLiteral("kg/m"));
        QCOMPARE(ui.sim->RequestsReceived(), 1);

        ui.Click(IDC_QUERY_UNIT); // station 9: the transmitter at 1 stays silent
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Error(kNoResponseText)}));
    }

    void withoutAPortTheWaitStillRunsAndEndsIdle() {
        DialogDriver ui;
        g_strPort = "/dev/hq5n-no-such-port";
        ui.dlg->OnInitDialog();
        ui.notices.Take();
        ui.Click(IDC_QUERY_TEMPERATURE);
        QCOMPARE(ui.notices.texts, QStringList{Error(kPortNotOpenText)});
        QCOMPARE(g_bIdle, std::uint8_t{0});
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Error(kPortNotOpenText), Error(kNoResponseText)}));
    }

    // A transmitter 4 s late and an operator who dismisses each notice after half a second: the
    // late working-flow reply comes 0.2 s or so into the instant-flow request's wait, and must not
    // be shown as the instant flow.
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
        QTest::qWait(1000);
        ui.Click(IDC_QUERY_INSTANT_FLOW);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(),
                 (QStringList{Info(kSentText), Info(kResponseText), Error(kInDoubtReplyText.data())}));
        QCOMPARE(ui.Shown(IDC_INSTANT_FLOW), QString());
        QCOMPARE(ui.Shown(IDC_WORKING_FLOW), QString());
    }

    void silentTransmitterLeavesTheBoxesAlone() {
        DialogDriver ui;
        SimulatorSettings silent;
        silent.slave.fault = Fault::Silent;
        ui.sim->Configure(silent);
        ui.StartOnSimulator();
        ui.notices.Take();
        ui.Type(IDC_INSTANT_FLOW, QStringLiteral("typed"));
        ui.Click(IDC_QUERY_INSTANT_FLOW);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Error(kNoResponseText)}));
        QCOMPARE(ui.Shown(IDC_INSTANT_FLOW), QStringLiteral("typed"));
    }

    void faultyReplies_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("exceptionCode");
        QTest::addColumn<QString>("notice");
        QTest::newRow("illegal function") << int(Fault::Exception) << 1 << Utf8Text(kFunctionCodeErrorText);
        QTest::newRow("illegal address") << int(Fault::Exception) << 2 << Utf8Text(kAddressErrorText);
        QTest::newRow("other exception") << int(Fault::Exception) << 6 << Utf8Text(kUnknownErrorText);
        QTest::newRow("truncated") << int(Fault::Truncated) << 0 << Utf8Text(kIncompleteReplyText);
        QTest::newRow("bad CRC") << int(Fault::BadCrc) << 0 << Utf8Text(kCorruptReplyText);
    }

    void faultyReplies() {
        QFETCH(int, fault);
        QFETCH(int, exceptionCode);
        QFETCH(QString, notice);
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        ui.notices.Take();

        SimulatorSettings faulty;
        faulty.slave.fault = static_cast<Fault>(fault);
        faulty.slave.exceptionCode = static_cast<std::uint8_t>(exceptionCode);
        ui.sim->Configure(faulty);
        ui.Type(IDC_STATION, QStringLiteral("typed"));
        ui.Click(IDC_QUERY_ALL);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(),
                 (QStringList{Info(kSentText), Info(kResponseText), QStringLiteral("错误:") + notice}));
        for (int kind = 0; kind < QK_ALL; ++kind)
            QCOMPARE(ui.Shown(kValueBoxes[kind]),
                     QString::fromStdString(kKnownTexts[static_cast<std::size_t>(kind)]));
        QCOMPARE(ui.Shown(IDC_STATION), QStringLiteral("typed")); // no data exchange after an error reply
    }

    void stationNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("station"); // -1: refused
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("highest") << "255" << 255;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("trailing letters") << "12abc" << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("too large") << "300" << -1;
        QTest::newRow("negative") << "-1" << -1;
    }

    void stationNumbers() {
        QFETCH(QString, typed);
        QFETCH(int, station);
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.notices.Take();
        g_nStation = 1;
        ui.Type(IDC_STATION, typed);
        ui.Click(IDC_CONFIRM_ADDRESS);
        if (station < 0) {
            QCOMPARE(ui.notices.Take(), QStringList{Error(kStationInvalidText)});
            QCOMPARE(g_nStation, 1);
        } else {
            QCOMPARE(ui.notices.Take(), QStringList{Info(kStationSetText) + typed});
            QCOMPARE(g_nStation, station);
        }
    }

    void confirmedStationReachesTheRequestTypedOneDoesNot() {
        DialogDriver ui;
        SimulatorSettings station7;
        station7.fixed = KnownValues();
        station7.slave.station = 7;
        station7.slave.answerAddressZero = false;
        ui.sim->Configure(station7);
        ui.StartOnSimulator();
        ui.Type(IDC_STATION, QStringLiteral("7"));
        ui.Click(IDC_CONFIRM_ADDRESS);
        ui.Type(IDC_STATION, QStringLiteral("8"));
        ui.notices.Take();
        ui.Click(IDC_QUERY_UNIT);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        QCOMPARE(ui.Shown(IDC_UNIT), QStringLiteral("kg/m"));
        QCOMPARE(ui.Shown(IDC_STATION), QStringLiteral("8")); // the typed text is read in and shown back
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

    void dataReplyRewritesWhatWasTypedDuringTheWait() {
        DialogDriver ui(std::chrono::milliseconds(1000));
        ui.StartOnSimulator();
        ui.Type(IDC_PRESSURE, QStringLiteral("before"));
        ui.Click(IDC_QUERY_UNIT);
        QCOMPARE(ui.Shown(IDC_PRESSURE), QStringLiteral("before")); // read in and shown back
        ui.Type(IDC_PRESSURE, QStringLiteral("during"));
        ui.Type(IDC_STATION, QStringLiteral("5"));
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.Shown(IDC_UNIT), QStringLiteral("kg/m"));
        QCOMPARE(ui.Shown(IDC_PRESSURE), QStringLiteral("before"));
        QCOMPARE(ui.Shown(IDC_STATION), QStringLiteral("0"));
    }

    void failedSendEndsIdle() {
        DialogDriver ui;
        ui.StartOnSimulator();
        ui.notices.Take();
        const int other = ::open(ui.sim->DevicePath().c_str(), O_RDWR | O_NOCTTY);
        tcflow(other, TCOOFF);
        ui.Click(IDC_QUERY_CURRENT);
        QCOMPARE(ui.notices.Take(), (QStringList{Error(kSendFailedText), Error(kCommandFailedText)}));
        QCOMPARE(g_bIdle, std::uint8_t{1});
        tcflow(other, TCOON);
        ::close(other);
        ui.Click(IDC_QUERY_CURRENT);
        QVERIFY(ui.WaitUntilIdle());
        QCOMPARE(ui.notices.Take(), (QStringList{Info(kSentText), Info(kResponseText)}));
        QCOMPARE(ui.Shown(IDC_CURRENT), QStringLiteral("20.000000"));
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
        QVERIFY(!static_cast<QtSerialLine&>(*g_hComm).IsOpen());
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
