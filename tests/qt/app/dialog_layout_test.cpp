/*
 * Checks the dialog's geometry, icon, fonts, tab order and accessible names, and runs the built
 * program as a child process to see how it ends. The in-process tests work on the window of a
 * DialogDriver and compare it with g_MainDialog, converting dialog units with the dialog's own
 * font, so their expectations follow the installed face; one test holds fixed pixels instead. The
 * child process tests start HQ5N_CONFIGURATOR in a changed environment and judge it by exit
 * status, exit code, output and lock file. Qt Test calls a slot ending in _data for the slot of
 * the same name, which then runs once per row.
 */
#include "dialog/dialog_template.h"
#include "qt/app/dialog_units.h"
#include "support/dialog_fixture.h"
#include "version_number.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>

using namespace hq5n::dialog;
using namespace hq5n::qt;

class DialogLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void windowIsTheFixedSizeCaptionedDialog() {
        DialogDriver ui;
        CTransmitterDlg& dlg = *ui.dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("HQ5N变送器modbus组态器"));
        const DialogUnits units(dlg.font());
        // size() leaves out the window frame, so the template's width and height are those of the
        // client area.
        QCOMPARE(dlg.size(), units.ToPixels(396, 205));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        // The two hints are tested as one mask, so either of them being set fails the check.
        QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        // Every size a title bar, task bar or switcher draws, each drawn for itself; none larger,
        // since each goes to the X server at start-up.
        const QList<QSize> sizes = dlg.m_hIcon.availableSizes();
        for (const int side : {16, 22, 24, 32, 48, 64})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        // With the six sizes already found, a count of six rules out a further one.
        QCOMPARE(sizes.size(), 6);
        // The very picture the desktop's theme gets as PNG, but for rounding where it is half
        // transparent.
        for (const int side : {16, 22, 24, 32, 48, 64}) {
            // Both pictures are brought to the same format with colour not multiplied by alpha, so
            // that channels compare one to one.
            const QImage icon =
                dlg.m_hIcon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage theme = QImage(QStringLiteral(HQ5N_ICON_DIR "/%1.png").arg(side))
                                     .convertToFormat(QImage::Format_ARGB32);
            // A PNG that cannot be loaded gives an image of size 0 × 0 and fails here, before the
            // loop reads pixels from it.
            QCOMPARE(icon.size(), theme.size());
            QSet<QRgb> colours;
            int farthest = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const QRgb a = icon.pixel(x, y), b = theme.pixel(x, y);
                    colours.insert(a);
                    // Nearly transparent pixels are left out: where colour is stored multiplied by
                    // alpha, few levels remain. At alpha 17 half a step is already 255 / 17 / 2 =
                    // 7.5, just inside the tolerance of 8 below.
                    if (qAlpha(b) > 16)
                        farthest =
                            std::max({farthest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            QVERIFY2(farthest <= 8, qPrintable(QStringLiteral("%1 px: %2").arg(side).arg(farthest)));
            QVERIFY(colours.size() > 4); // a picture, not a blank
        }
    }

    void fontIsAChineseFaceAtNinePoints() {
        DialogDriver ui;
        const QFont font = ui.dlg->font();
        // pointSize() is -1 for a font sized in pixels, so this also requires the size to be given
        // in points.
        QCOMPARE(font.pointSize(), 9);
        QVERIFY(QFontMetrics(font).inFont(QChar(0x6D41))); // 流
    }

    // The fonts are sized in pixels, which keeps the screen's resolution out of the test. The
    // rectangle converted at the end divides evenly, so no rounding enters: 4/4 and 8/8 give one
    // base unit, 8/4 and 16/8 give two.
    void dialogUnitsFollowTheFont() {
        QFont small = QApplication::font();
        small.setPixelSize(12);
        QFont large = small;
        large.setPixelSize(24);
        const DialogUnits a(small), b(large);
        QVERIFY(b.BaseX() > a.BaseX());
        QVERIFY(b.BaseY() > a.BaseY());
        // x and width in quarters of the base width, y and height in eighths of the base height.
        QCOMPARE(a.ToPixels(4, 8, 8, 16), QRect(a.BaseX(), a.BaseY(), 2 * a.BaseX(), 2 * a.BaseY()));
    }

    void controlsFollowTheTemplate() {
        DialogDriver ui;
        const DialogUnits units(ui.dlg->font());
        QList<QWidget*> tabStops;
        for (const ControlTemplate& control : g_MainDialog.controls) {
            // Static controls share this id, so a lookup by it could not single one out.
            if (control.id == IDC_STATIC)
                continue;
            QWidget* widget = ui.dlg->GetDlgItem(control.id);
            QVERIFY2(widget, control.name);
            QCOMPARE(widget->objectName(), QString::fromLatin1(control.name));
            // Position and width are compared but not height, because a combo box's template
            // height is that of its drop-down list.
            const QRect expected = units.ToPixels(control.x, control.y, control.cx, control.cy);
            QCOMPARE(widget->pos(), expected.topLeft());
            QCOMPARE(widget->width(), expected.width());
            if (control.style & kTabStop)
                tabStops << widget;
            else
                QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
        }
        // Tab visits the controls in template order.
        QList<QWidget*> chain;
        // The focus chain is a ring, so the walk ends when it is back at the dialog. It also
        // passes through inner widgets, such as the edit field of an editable combo box; the
        // parent test drops those, and the focus policy drops what Tab does not reach.
        for (QWidget* w = ui.dlg->nextInFocusChain(); w != ui.dlg.get(); w = w->nextInFocusChain())
            if (w->parentWidget() == ui.dlg.get() && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        // The lists compare element by element, so a missing, an additional or a swapped control
        // fails.
        QCOMPARE(chain, tabStops);
        auto* button = qobject_cast<QPushButton*>(ui.dlg->GetDlgItem(IDC_QUERY_ALL));
        QCOMPARE(button->text(), QStringLiteral("所有信息"));
        // Enter in a text field presses a dialog's default button, so a default here would send a
        // query the operator did not ask for.
        QVERIFY(!button->isDefault());
    }

    // Pixels worked out by hand from the template, for the 9-point CJK face at 96 dpi (7 × 14 px
    // base units), so that a fault shared by the table and its conversion still shows.
    void templateComesOutInTheseVeryPixels() {
        DialogDriver ui;
        const DialogUnits units(ui.dlg->font());
        // Base units come from the font and the screen, so on another set-up the numbers below do
        // not apply and the test is skipped rather than failed.
        if (units.BaseX() != 7 || units.BaseY() != 14)
            QSKIP("another font than the one these pixels were worked out for");
        // 396 × 7 / 4 = 693 exactly; 205 × 14 / 8 = 358.75, rounded to 359.
        QCOMPARE(ui.dlg->size(), QSize(693, 359));
        const struct {
            int id;
            QRect pixels; // x, y, width; the height of a combo box is its drop-down's
        } rows[] = {
            {IDC_PORT, {565, 58, 91, 0}},           {IDC_UPDATE_PARAMS, {569, 142, 79, 25}},
            {IDC_EXIT, {562, 301, 100, 35}},        {IDC_QUERY_INSTANT_FLOW, {47, 72, 91, 25}},
            {IDC_INSTANT_FLOW, {149, 72, 126, 25}}, {IDC_QUERY_ALL, {287, 264, 91, 25}},
            {IDC_GROUP_QUERY, {33, 44, 499, 270}},  {IDC_STATION, {572, 226, 79, 25}},
        };
        for (const auto& row : rows) {
            const QWidget* widget = ui.dlg->GetDlgItem(row.id);
            QCOMPARE(widget->pos(), row.pixels.topLeft());
            QCOMPARE(widget->width(), row.pixels.width());
            // A height of 0 in a row means that it is not compared.
            if (row.pixels.height() > 0)
                QCOMPARE(widget->height(), row.pixels.height());
        }
    }

    void comboBoxesOfferTheirItems() {
        DialogDriver ui;
        auto* port = static_cast<QComboBox*>(ui.dlg->GetDlgItem(IDC_PORT));
        auto* baud = static_cast<QComboBox*>(ui.dlg->GetDlgItem(IDC_BAUD));
        QVERIFY(port->isEditable());
        QVERIFY(port->findText("COM1") >= 0 && port->findText("COM2") >= 0);
        // Each name is compared with the one before it as plain text without regard to case, so
        // COM10 belongs before COM2. Equal neighbours are allowed.
        for (int i = 1; i < port->count(); ++i)
            QVERIFY(port->itemText(i - 1).compare(port->itemText(i), Qt::CaseInsensitive) <= 0);
        QVERIFY(!baud->isEditable());
        QCOMPARE(baud->count(), 2);
        // The order matters as well as the texts, since a speed can be chosen by its index: 0 is
        // 4800, 1 is 9600.
        QCOMPARE(baud->itemText(0), QStringLiteral("4800BPS"));
        QCOMPARE(baud->itemText(1), QStringLiteral("9600BPS"));
    }

    // Each row holds the arguments, the exit code and how each output stream begins. Output is
    // compared by prefix, so an empty text leaves that stream unchecked.
    void commandLineNeedsNoDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // HQ5N_VERSION has to be a string literal, because it is joined to its neighbours when
        // compiled.
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringLiteral("HQ5N变送器modbus组态器 " HQ5N_VERSION
                                                   "\nHQ5N变送器modbus组态器应用程序\n"
                                                   "仅对HQ5N变送器适用\n")
                                 << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << QStringLiteral("Usage: hq5n-configurator [options]") << QString();
        // A wrong command line exits with 2, which tells it apart from the 1 for a missing
        // display.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QString()
                                        << QStringLiteral("hq5n-configurator: Unknown option 'bogus'.");
        QTest::newRow("stray argument") << QStringList{"COM3"} << 2 << QString()
                                        << QStringLiteral("hq5n-configurator: unexpected argument 'COM3'");
    }

    // Logging out, `kill` or Ctrl-C in its terminal: the window lets go of its port and its lock
    // file, even with a notice up, and ends cleanly, so nobody is told later the port is in use.
    void aTerminationRequestReleasesThePort_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void aTerminationRequestReleasesThePort() {
        QFETCH(int, signal);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child open its window on a machine with no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HQ5N_CONFIGURATOR), {QStringLiteral("--demo")});
        QVERIFY(program.waitForStarted());
        // Kept as text now, because processId() returns 0 once the program has ended and the lock
        // file is looked for again after that.
        const QString pid = QString::number(program.processId());
        // Its lock file, found by the process number on its first line.
        auto lock = [&pid] {
            for (const QFileInfo& file :
                 QDir(QStringLiteral("/var/lock")).entryInfoList({"LCK..*"}, QDir::Files)) {
                QFile content(file.filePath());
                // Trimming removes the line end and any padding round the number. A file that
                // cannot be opened is passed over.
                if (content.open(QIODevice::ReadOnly) && content.readLine().trimmed() == pid.toLatin1())
                    return file.filePath();
            }
            // An empty path means that no lock file carries this process number.
            return QString();
        };
        // The signal waits for the lock file, so that it meets a program which already holds its
        // port; sent earlier, it would leave nothing to release.
        QVERIFY(QTest::qWaitFor([&] { return !lock().isEmpty(); }, 20000)); // the open notice is up
        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(10000));
        // A process killed by the signal's default action would be reported as CrashExit, so this
        // shows that the program handled the signal itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(lock(), QString());
    }

    // Qt would abort and advise reinstalling; the program says what is missing and exits 1.
    void noDisplayIsSaid_data() {
        QTest::addColumn<QString>("display"); // empty: none set
        QTest::addColumn<QString>("said");
        QTest::newRow("none set") << QString()
                                  << QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY");
        QTest::newRow("no server there")
            << QStringLiteral(":7319") << QStringLiteral("cannot connect to the display DISPLAY=:7319");
    }

    void noDisplayIsSaid() {
        QFETCH(QString, display);
        QFETCH(QString, said);
        // The socket an X server for display 7319 would listen on. If one existed, the second row
        // could reach a display and would prove nothing.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X7319")));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the test's own environment, where a platform such as offscreen would
        // let it start without a display.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        // For the row without a display the variable stays removed, which is not the same as set
        // to an empty text.
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HQ5N_CONFIGURATOR), QStringList());
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.contains(said), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("显示")), qPrintable(err)); // and in Chinese
    }

    // With no platform and no display named, the expected exit codes can only come about if the
    // arguments are dealt with before a display is needed.
    void commandLineNeedsNoDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HQ5N_CONFIGURATOR), arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).startsWith(out));
        QVERIFY(QString::fromUtf8(program.readAllStandardError()).startsWith(err));
    }

    // As a screen reader finds them: each box by its label, not by what it shows, and the labels
    // above their boxes tied to them.
    void boxesAreNamedByTheirLabels() {
        DialogDriver ui;
        for (const ControlTemplate& control : g_MainDialog.controls) {
            if (control.kind != ControlKind::EditBox && control.kind != ControlKind::ComboBox)
                continue;
            // QAccessible keeps ownership of the interface it returns, so it is not deleted here.
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(ui.dlg->GetDlgItem(control.id));
            QVERIFY(box);
            QCOMPARE(box->text(QAccessible::Name),
                     QString::fromStdString(AccessibleName(g_MainDialog, control)));
            // The comparison above would also hold if both names were empty, hence this separate
            // check.
            QVERIFY(!box->text(QAccessible::Name).isEmpty());
            // The port box's focus is its edit field: named by the label too, not by the port.
            if (const auto* combo = qobject_cast<QComboBox*>(ui.dlg->GetDlgItem(control.id));
                combo && combo->lineEdit()) {
                QAccessibleInterface* field = QAccessible::queryAccessibleInterface(combo->lineEdit());
                QVERIFY(field);
                QCOMPARE(field->text(QAccessible::Name), box->text(QAccessible::Name));
            }
        }
        int tied = 0;
        // Each label that has a buddy adds one to the count.
        for (const QLabel* label : ui.dlg->findChildren<QLabel*>())
            tied += label->buddy() != nullptr;
        QCOMPARE(tied, 3); // 端口, 波特率, 工位号
    }

    void groupBoxesLetClicksThrough() {
        DialogDriver ui;
        // childAt() finds visible children only, so the window is shown first.
        ui.dlg->show();
        QWidget* port = ui.dlg->GetDlgItem(IDC_PORT);
        const QPoint inside = port->geometry().center();
        // childAt() may return a widget inside the port box, such as its edit field, so the test
        // asks only that the hit is in this window and is not a group box, which would take the
        // click.
        QCOMPARE(ui.dlg->childAt(inside)->window(), ui.dlg.get());
        QVERIFY(!qobject_cast<QGroupBox*>(ui.dlg->childAt(inside)));
    }
};

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(DialogLayoutTest)
#include "dialog_layout_test.moc"
