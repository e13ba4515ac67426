#include "qt/app/transmitter_dlg.h"

#include "qt/app/combo_box_accessible.h"
#include "qt/app/responsive_open.h"

#include "dialog/control_ids.h"
#include "dialog/dialog_template.h"
#include "dialog/message_map.h"
#include "net/network_line.h"
#include "qt/app/app_icon.h"
#include "qt/app/data_exchange.h"
#include "qt/app/dialog_font.h"
#include "qt/app/dialog_units.h"
#include "qt/app/port_combo_box.h"
#include "qt/link/qt_line.h"
#include "qt/link/utf8_text.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace hq5n::qt {

using namespace hq5n::protocol;
using namespace hq5n::dialog;

namespace {

QComboBox* CreateComboBox(const ControlTemplate& control, QWidget* parent) {
    std::vector<PortItem> items;
    for (const char* item : ComboItems(control.id))
        items.push_back({Utf8Text(item), {}});
    const bool sorted = control.style & kSort;
    QComboBox* combo = nullptr;
    if (control.id == IDC_PORT) {
        combo = new PortComboBox(std::move(items), sorted, parent);
    } else {
        combo = new QComboBox(parent);
        FillComboBox(combo, std::move(items), sorted);
    }
    combo->setEditable(control.style & kDropDown);
    if (combo->isEditable()) {
        // A port name typed and confirmed with Enter must not become a list item, nor be completed
        // into another port's name while typing.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
    }
    combo->setCurrentIndex(-1);
    return combo;
}

QWidget* CreateControl(const ControlTemplate& control, QWidget* parent) {
    switch (control.kind) {
    case ControlKind::ComboBox:
        return CreateComboBox(control, parent);
    case ControlKind::PushButton: {
        auto* button = new QPushButton(Utf8Text(control.text), parent);
        // No button is the default one, not even the focused one.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::StaticText:
        return new QLabel(Utf8Text(control.text), parent);
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(Utf8Text(control.text), parent);
        // A frame drawn around its neighbours must never take their clicks.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        return group;
    }
    case ControlKind::EditBox:
        return new QLineEdit(parent);
    }
    return nullptr;
}

} // namespace

CTransmitterDlg::CTransmitterDlg(std::string comFolder, std::chrono::milliseconds replyWait, Notices* notices)
    : QDialog(nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , TransmitterBehaviour(notices ? *notices : m_messageBoxes,
                           Responsive(net::PortOpener(QtLineOpener(std::move(comFolder)))), replyWait) {
    // The reply is read when the wait is over, never early: a coarse timer may fire 5 % sooner.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    m_hIcon = AppIcon();
    setWindowTitle(Utf8Text(g_MainDialog.caption));
    setFont(DialogFont());
    CreateControls();
    ConnectMessageMap();
}

CTransmitterDlg::~CTransmitterDlg() = default;

void CTransmitterDlg::CreateControls() {
    // Before any box exists: a screen reader may ask for one as it appears.
    ExposeComboBoxNames();
    const DialogUnits units(font());
    setFixedSize(units.ToPixels(g_MainDialog.cx, g_MainDialog.cy));
    std::map<const ControlTemplate*, QWidget*> created;
    for (const ControlTemplate& control : g_MainDialog.controls) {
        QWidget* widget = CreateControl(control, this);
        created[&control] = widget;
        widget->setGeometry(units.ToPixels(control.x, control.y, control.cx, control.cy));
        if (control.kind == ControlKind::ComboBox)
            widget->resize(widget->width(), widget->sizeHint().height()); // the height is the drop-down's
        widget->setFocusPolicy(control.style & kTabStop ? Qt::StrongFocus : Qt::NoFocus);
        if (control.name)
            widget->setObjectName(QString::fromLatin1(control.name));
        if (control.id != IDC_STATIC)
            m_controls[control.id] = widget;
    }
    // Boxes named by their labels for screen readers, rather than by their contents; a label
    // above its box is tied to it.
    for (const ControlTemplate& control : g_MainDialog.controls) {
        const ControlTemplate* label = LabelOf(g_MainDialog, control);
        if (!label)
            continue;
        const QString name = Utf8Text(AccessibleName(g_MainDialog, control));
        created[&control]->setAccessibleName(name);
        // An editable box's focus is its edit field, which a screen reader would otherwise name by
        // what it shows (a port's path).
        if (auto* box = qobject_cast<QComboBox*>(created[&control]); box && box->lineEdit())
            box->lineEdit()->setAccessibleName(name);
        if (auto* text = qobject_cast<QLabel*>(created[label]))
            text->setBuddy(created[&control]);
    }
}

// The message map, in its order.
void CTransmitterDlg::ConnectMessageMap() {
    // The handlers are the shared behaviour's, called on it.
    for (const Command& command : kMessageMap) {
        connect(static_cast<QPushButton*>(m_controls.at(command.id)), &QPushButton::clicked, this,
                [this, handler = command.handler] { (this->*handler)(); });
        if (command.id == IDC_EXIT)
            connect(&m_replyTimer, &QTimer::timeout, this, [this] { OnTimer(REPLY_TIMER_ID); });
    }
}

int CTransmitterDlg::DoModal() {
    OnInitDialog();
    return m_stopped ? QDialog::Rejected : exec();
}

void CTransmitterDlg::Stop() {
    m_stopped = true;
    m_messageBoxes.Silence();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            box->done(QMessageBox::Ok);
    done(QDialog::Rejected);
}

bool CTransmitterDlg::OnInitDialog() {
    UpdateData(false);
    setWindowIcon(m_hIcon);
    // The open notice comes up over the window, not before it.
    show();
    OpenPort();
    return true;
}

void CTransmitterDlg::DDX_Text(int id, std::string& value, bool saving) {
    qt::DDX_Text(static_cast<QLineEdit*>(m_controls.at(id)), value, saving);
}

void CTransmitterDlg::DDX_CBString(int id, std::string& value, bool saving) {
    qt::DDX_CBString(static_cast<QComboBox*>(m_controls.at(id)), value, saving);
}

QWidget* CTransmitterDlg::GetDlgItem(int id) const {
    const auto control = m_controls.find(id);
    return control == m_controls.end() ? nullptr : control->second;
}

std::string CTransmitterDlg::WindowText(int id) const {
    QWidget* control = GetDlgItem(id);
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text().toStdString();
    return {};
}

void CTransmitterDlg::EndDialog(int) { accept(); }

void CTransmitterDlg::done(int result) {
    m_replyTimer.stop();
    ClosePort();
    QDialog::done(result);
}

void CTransmitterDlg::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, as on the dialog's own platform; anywhere else it does
    // nothing, rather than end the program and lose every value on screen.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTransmitterDlg::SetTimer(int, std::chrono::milliseconds interval) { m_replyTimer.start(interval); }

void CTransmitterDlg::KillTimer(int) { m_replyTimer.stop(); }

} // namespace hq5n::qt
