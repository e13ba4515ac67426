/*
 * Checks the exchange of text between widgets and std::string values, and how serial ports are
 * named in their drop-down list. The exchange functions take a flag for the direction: false shows
 * the value in the widget, true reads the widget back into the value. The port tests work on names
 * passed in and on a temporary directory, so most need no real device.
 */
#include "qt/app/data_exchange.h"
#include "qt/app/port_combo_box.h"
#include "qt/link/port_list.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace hq5n::qt;

class DataExchangeTest : public QObject {
    Q_OBJECT

    static void Fill(QComboBox& combo, const QStringList& items) {
        combo.addItems(items);
        // An empty combo box selects its first item when items are added, so the selection is
        // cleared to let the tests start from none.
        combo.setCurrentIndex(-1);
    }

  private slots:
    void portListIsLookedUpWhenItDropsDownAndKeepsWhatWasTyped() {
        // Passed in as COM2, COM1 to show that the box puts them in order.
        PortComboBox box({{QStringLiteral("COM2"), {}}, {QStringLiteral("COM1"), {}}}, true, nullptr);
        box.setEditable(true);
        box.setCurrentIndex(-1);
        QCOMPARE(box.count(), 2); // nothing looked up while the window is built
        QCOMPARE(box.itemText(0), QStringLiteral("COM1"));
        box.setEditText(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        QCOMPARE(box.toolTip(), box.currentText());
        // Opening the list looks the ports up again, which must neither lose the typed path nor
        // drop the ports given at the start.
        box.showPopup();
        QCOMPARE(box.currentText(),
                 QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        QVERIFY(box.findText(QStringLiteral("COM1")) >= 0 && box.findText(QStringLiteral("COM2")) >= 0);
        // The list is at least as wide as the box, whatever its width.
        QVERIFY(box.view()->minimumWidth() >= box.width());
        box.hidePopup();

        box.setCurrentIndex(box.findText(QStringLiteral("COM2")));
        box.showPopup();
        QCOMPARE(box.currentText(), QStringLiteral("COM2")); // the selected item stays selected
        box.hidePopup();
    }

    void textRoundTrips() {
        QLineEdit edit;
        // Text outside ASCII, to show that the value is taken as UTF-8.
        std::string value = "流量 12.5";
        DDX_Text(&edit, value, false);
        QCOMPARE(edit.text(), QStringLiteral("流量 12.5"));
        edit.setText(QStringLiteral("typed"));
        DDX_Text(&edit, value, true);
        QCOMPARE(value, std::string("typed"));
    }

    // Qt Test runs this before the test of the same name without _data, once per row added here.
    // The items are searched regardless of case, and CO, which begins both COM1 and COM2, takes
    // the first of them. A text that matches nothing is shown as typed, with index -1.
    void dropDownSelectsTheMatchingItemOrShowsTheText_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("selected");
        QTest::newRow("exact") << "COM1"
                               << "COM1" << 1;
        QTest::newRow("other case") << "com2"
                                    << "COM2" << 2;
        QTest::newRow("prefix") << "CO"
                                << "COM1" << 1;
        QTest::newRow("exact before prefix") << "/dev/ttyUSB1"
                                             << "/dev/ttyUSB1" << 0;
        QTest::newRow("no item") << "/dev/pts/7"
                                 << "/dev/pts/7" << -1;
    }

    void dropDownSelectsTheMatchingItemOrShowsTheText() {
        QFETCH(QString, model);
        QFETCH(QString, shown);
        QFETCH(int, selected);
        QComboBox combo;
        combo.setEditable(true);
        Fill(combo, {"/dev/ttyUSB1", "COM1", "COM2", "/dev/ttyUSB10"});
        std::string value = model.toStdString();
        DDX_CBString(&combo, value, false);
        QCOMPARE(combo.currentText(), shown);
        QCOMPARE(combo.currentIndex(), selected);
        QCOMPARE(value, model.toStdString()); // data exchange out leaves the model alone
        // Reading back gives the item's own spelling, so com2 returns as COM2.
        DDX_CBString(&combo, value, true);
        QCOMPARE(value, shown.toStdString());
    }

    void dropDownListShowsOnlyItems() {
        QComboBox combo;
        // This box is not editable, so it has no place to show a text that is not among its items.
        Fill(combo, {"4800BPS", "9600BPS"});
        std::string value;
        DDX_CBString(&combo, value, true);
        QCOMPARE(value, std::string()); // nothing selected reads as empty
        value = "4800BPS";
        DDX_CBString(&combo, value, false);
        value = "1200BPS";
        DDX_CBString(&combo, value, false);
        QCOMPARE(combo.currentText(),
                 QStringLiteral("4800BPS")); // a text that is no item keeps the selection
        DDX_CBString(&combo, value, true);
        QCOMPARE(value, std::string("4800BPS"));
    }

    void portsAreListedByTheirStableName() {
        QTemporaryDir byId;
        // An ordinary empty file plays the device, and a link to it in by-id gives the stable
        // name.
        QFile device(byId.filePath(QStringLiteral("ttyUSB0")));
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.close();
        QDir(byId.path()).mkdir(QStringLiteral("by-id"));
        const QString link = byId.filePath(QStringLiteral("by-id/usb-FTDI_FT232R_A50285BI-if00-port0"));
        QVERIFY(QFile::link(device.fileName(), link));
        QCOMPARE(StablePath(device.fileName(), byId.filePath(QStringLiteral("by-id"))), link);
        const QString other = byId.filePath(QStringLiteral("ttyACM0"));
        // No link leads to this path, so it comes back unchanged.
        QCOMPARE(StablePath(other, byId.filePath(QStringLiteral("by-id"))), other);
        // An onboard or PCI port is the standard port it is, whatever is typed for it.
        QCOMPARE(ListedName(QStringLiteral("/dev/ttyS4"), byId.filePath(QStringLiteral("by-id"))),
                 QStringLiteral("COM5"));
        QCOMPARE(ListedName(device.fileName(), byId.filePath(QStringLiteral("by-id"))), link);
    }
};

// Supplies main with the application object widgets need. The class is declared in a source file,
// so its moc output has to be included below.
QTEST_MAIN(DataExchangeTest)
#include "data_exchange_test.moc"
