#pragma once

// Drives the real window as an operator would, against a simulated transmitter on a
// pseudo-terminal, with the notices recorded and a short reply wait.

#include "dialog/control_ids.h"
#include "dialog/link_texts.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "posix/port_name.h"
#include "qt/app/transmitter_dlg.h"
#include "sim/pty_server.h"
#include "support/known_texts.h"
#include "support/known_values.h"
#include "support/recording_notices.h"
#include "support/window_state_reset.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hq5n::dialog;
using namespace hq5n::posix;
using namespace hq5n::qt;
using namespace hq5n::sim;

// An operator who dismisses "命令发送成功!" only once the transmitter has had its say, so that the
// reply already waits in the port's queue when the window's short test wait begins, however slow
// the machine: with real message boxes, the wait also starts only when the notice is gone.
class OperatorNotices : public RecordingNotices {
  public:
    explicit OperatorNotices(const std::unique_ptr<PtyServer>& sim)
        : m_sim(sim) {}

    void information(const std::string& text) override {
        RecordingNotices::information(text);
        if (text != kSentText || !m_sim || !waitsForTheTransmitter)
            return;
        const bool handled = QTest::qWaitFor(
            [this] {
                return m_sim->RequestsReceived() > m_seen &&
                       m_sim->RequestsHandled() == m_sim->RequestsReceived();
            },
            5000);
        if (!handled)
            qWarning("the request sent never reached the simulated transmitter");
        m_seen = m_sim->RequestsReceived();
    }

    // An operator quicker than the transmitter dismisses every notice at once.
    bool waitsForTheTransmitter = true;

  private:
    const std::unique_ptr<PtyServer>& m_sim;
    int m_seen = 0;
};

struct DialogDriver {
    explicit DialogDriver(std::chrono::milliseconds wait = std::chrono::milliseconds(250)) {
        ResetWindowState();
        SimulatorSettings settings;
        settings.fixed = KnownValues();
        sim = std::make_unique<PtyServer>(settings);
        sim->Start();
        // COM1 is the simulator; COM2 is a port this machine lacks.
        QFile::link(QString::fromStdString(sim->DevicePath()),
                    standardPorts.filePath(QStringLiteral("ttyS0")));
        dlg = std::make_unique<CTransmitterDlg>(standardPorts.path().toStdString(), wait, &notices);
    }
    ~DialogDriver() {
        dlg.reset();
        sim.reset();
        ResetWindowState();
    }

    // Starts the window on the simulator's port, as the demonstration does.
    void StartOnSimulator() {
        g_strPort = sim->DevicePath();
        dlg->OnInitDialog();
    }

    // Starts the window on a line of the test's own, whose answers the driver's simulator does not
    // give, so that each wait begins as its request goes out; what the window said as it opened
    // is taken.
    void StartOnOwnLine(const std::string& path) {
        notices.waitsForTheTransmitter = false;
        g_strPort = path;
        dlg->OnInitDialog();
        notices.Take();
    }

    void Click(int id) { QTest::mouseClick(static_cast<QPushButton*>(dlg->GetDlgItem(id)), Qt::LeftButton); }

    QLineEdit* Edit(int id) const {
        QWidget* control = dlg->GetDlgItem(id);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            return combo->lineEdit();
        return static_cast<QLineEdit*>(control);
    }

    void Type(int id, const QString& text) {
        QLineEdit* edit = Edit(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QString Shown(int id) const {
        QWidget* control = dlg->GetDlgItem(id);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            return combo->currentText();
        return static_cast<QLineEdit*>(control)->text();
    }

    // What the value boxes show, in their order.
    QStringList Boxes() const {
        QStringList texts;
        for (const ValueBox& box : kValueBoxes)
            texts << Shown(box.id);
        return texts;
    }

    // Waits, with a bound, until the outstanding query's reply has been handled.
    bool WaitUntilIdle() {
        return QTest::qWaitFor([] { return g_bIdle == 1; }, 5000);
    }

    QTemporaryDir standardPorts;
    std::unique_ptr<PtyServer> sim;
    OperatorNotices notices{sim};
    std::unique_ptr<CTransmitterDlg> dlg;
};

// The value boxes after a reading of KnownValues(), in their order; or empty.
inline QStringList KnownBoxes() {
    QStringList texts;
    for (const ValueBox& box : kValueBoxes)
        texts << QString::fromStdString(kKnownTexts[static_cast<std::size_t>(box.kind)]);
    return texts;
}
inline QStringList EmptyBoxes() { return QStringList(static_cast<qsizetype>(kValueBoxes.size())); }

// The query buttons in kind order.
inline constexpr int kQueryButtons[] = {IDC_QUERY_INSTANT_FLOW, IDC_QUERY_WORKING_FLOW, IDC_QUERY_TOTAL_LOW,
                                        IDC_QUERY_TOTAL_HIGH,   IDC_QUERY_TEMPERATURE,  IDC_QUERY_PRESSURE,
                                        IDC_QUERY_FREQUENCY,    IDC_QUERY_CURRENT,      IDC_QUERY_UNIT,
                                        IDC_QUERY_ALL};
