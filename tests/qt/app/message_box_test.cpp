// The window with its real message boxes, dismissed as an operator would, and the full two-second
// reply wait of the program.

#include "dialog/dialog_texts.h"
#include "dialog/link_texts.h"
#include "qt/app/message_box_notices.h"
#include "qt/app/transmitter_app.h"
#include "support/dialog_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace hq5n::dialog;
using namespace hq5n::qt;

namespace {

// What a message box showed, copied before it is dismissed. atMs counts from the creation of the
// Operator.
struct SeenBox {
    QString caption;
    QMessageBox::Icon icon;
    QString text;
    qint64 atMs;
    QString button;
};

// Answers each message box that comes up: with Enter on one, a click on OK on the next.
class Operator : public QObject {
  public:
    // A message box blocks its caller but runs an event loop of its own, which keeps this timer
    // firing; every 20 ms it looks for a box to answer.
    Operator() {
        m_clock.start();
        connect(&m_look, &QTimer::timeout, this, [this] { Answer(); });
        m_look.start(20);
    }

    std::vector<SeenBox> seen;

  private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Recorded before answering, so the size is already 1 for the first box: boxes 1 and 3 get
        // Enter, 2 and 4 a click.
        seen.push_back({box->windowTitle(), box->icon(), box->text(), m_clock.elapsed(),
                        box->button(QMessageBox::Ok)->text()});
        if (seen.size() % 2 == 1)
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QElapsedTimer m_clock;
    QTimer m_look;
};

QString Utf8(const char* text) { return QString::fromUtf8(text); }

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the other slots, so the application's properties are set
    // before a test creates a widget.
    void initTestCase() { CTransmitterApp::SetProperties(); }

    void qtsOwnTextsAreChinese() {
        QLineEdit edit;
        // The caller owns this menu. Declared after the edit field, it is destroyed before it.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList actions;
        for (const QAction* action : menu->actions())
            actions << action->text();
        // Looked for within the joined texts, as an action's text may also carry a mnemonic and a
        // shortcut.
        for (const char* expected : {"撤消", "剪切", "复制", "粘贴", "删除", "全选"})
            QVERIFY2(actions.join(' ').contains(Utf8(expected)), qPrintable(actions.join(' ')));
    }

    void aWholeQueryWithRealNotices() {
        // The window keeps state in globals such as g_strPort and g_bIdle, so they are reset at
        // both ends of the test.
        ResetWindowState();
        SimulatorSettings settings;
        settings.fixed = KnownValues();
        PtyServer sim(settings);
        sim.Start();
        CTransmitterDlg dlg(hq5n::posix::kStandardPortDir,
                            kReplyWait); // message boxes, the program's own wait
        g_strPort = sim.DevicePath();
        // Must exist before OnInitDialog(), whose message box would otherwise wait for an answer
        // that never comes.
        Operator person;

        dlg.OnInitDialog();
        QCOMPARE(person.seen.size(), std::size_t{1});
        QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_QUERY_ALL)), Qt::LeftButton);
        // The click returns only after the notice has been dismissed, so the count can be checked
        // without waiting.
        QCOMPARE(person.seen.size(), std::size_t{2});
        const qint64 sentDismissed = person.seen.back().atMs;
        // The third box is counted while it is still open; waiting for g_bIdle as well lets the
        // query finish before its results are read.
        QVERIFY(QTest::qWaitFor([&] { return person.seen.size() == 3 && g_bIdle == 1; }, 10000));
        // The earlier time was taken just before its box closed, so the measured gap does not come
        // out shorter than the wait itself.
        QVERIFY2(person.seen[2].atMs - sentDismissed >= 2000,
                 "the reply is read when the two seconds are over");
        QCOMPARE(static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_UNIT))->text(), QStringLiteral("kg/m"));

        // Not a number, so confirming it must bring up the error box and not an information box.
        static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_STATION))->setText(QStringLiteral("abc"));
        QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_CONFIRM_ADDRESS)), Qt::LeftButton);

        const QString info = QStringLiteral("提示");
        const QString error = QStringLiteral("错误");
        const QString opened =
            Utf8(kPortOpenedText) + QString::fromStdString(sim.DevicePath()) + Utf8(kBaudText) + "9600BPS";
        // Checked before the loop, which indexes the seen boxes without a bounds check.
        QCOMPARE(person.seen.size(), std::size_t{4});
        const SeenBox expected[] = {
            {info, QMessageBox::Information, opened, 0, {}},
            {info, QMessageBox::Information, Utf8(kSentText), 0, {}},
            {info, QMessageBox::Information, Utf8(kResponseText), 0, {}},
            {error, QMessageBox::Critical, Utf8(kStationInvalidText), 0, {}},
        };
        // The time and button fields of the expected rows are only fillers; the button is compared
        // with one fixed label instead.
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            QCOMPARE(person.seen[i].caption, expected[i].caption);
            QCOMPARE(person.seen[i].icon, expected[i].icon);
            QCOMPARE(person.seen[i].text, expected[i].text);
            QCOMPARE(person.seen[i].button, QStringLiteral("确定"));
        }
        // The dialog is ended before the globals it works with are reset.
        dlg.done(0);
        ResetWindowState();
    }

    // The permission advice carries a command the operator must not have to retype.
    void aNoticesTextCanBeSelectedAndCopied() {
        QWidget owner;
        MessageBoxNotices notices(&owner);
        const std::string advice = "sudo usermod -aG dialout $USER";
        // Cleared so that text left from earlier cannot pass for the copy.
        QGuiApplication::clipboard()->clear();
        QString selectable;
        // Set up before the notice, since error() returns only when its box is closed; the timer
        // fires inside that wait.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Three outcomes can be told apart afterwards: yes, no, and empty if this point was
            // never reached.
            selectable =
                box->textInteractionFlags() & Qt::TextSelectableByMouse ? QStringLiteral("yes") : "no";
            // Nothing is selected first, so Ctrl+C has to copy the whole message, and it must come
            // before Enter closes the box.
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_Return);
        });
        notices.error(advice);
        QCOMPARE(selectable, QStringLiteral("yes"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(advice));
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
#include "support/window_state_reset.h"
