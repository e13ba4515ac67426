/*
 * Builds the window from a dialog template and runs one query at a time over the serial link. A
 * button click stores its query kind, sends the request and starts the reply timer; when the timer
 * expires, the reply is read, decoded and shown. Nothing is read in between, so the window stays
 * responsive during the wait. Global strings hold what the fields show, and UpdateData copies
 * between the two. g_bIdle guards the line: while it is 0, a new query or a change of port is
 * refused with a notice.
 */
#include "app/transmitter_dlg.h"

#include "app/app_icon.h"
#include "app/control_ids.h"
#include "app/data_exchange.h"
#include "app/dialog_template.h"
#include "app/dialog_texts.h"
#include "app/dialog_units.h"
#include "app/message_box_notices.h"
#include "app/port_combo_box.h"
#include "link/link_state.h"
#include "link/link_texts.h"
#include "link/utf8_text.h"
#include "protocol/build_request.h"
#include "protocol/decode_reply.h"
#include "protocol/protocol_state.h"
#include "protocol/query_kind.h"
#include "protocol/station_number.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// The replacement for killing the reply timer: the next expiry lies 24 days ahead.
constexpr std::chrono::milliseconds kNeverAgain{2147483647};

QFont DialogFont() {
    QFont font;
    // The template's face where it is installed, else a CJK face that Debian ships.
    font.setFamilies({Utf8Text(g_MainDialog.fontFace), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(g_MainDialog.fontPoints);
    return font;
}

QComboBox* CreateComboBox(const ControlTemplate& control, QWidget* parent) {
    std::vector<PortItem> items;
    for (const char* item : ComboItems(control.id))
        items.push_back({Utf8Text(item), {}});
    const bool sorted = control.style & CBS_SORT;
    QComboBox* combo = nullptr;
    if (control.id == IDC_PORT) {
        combo = new PortComboBox(std::move(items), sorted, parent);
    } else {
        combo = new QComboBox(parent);
        FillComboBox(combo, std::move(items), sorted);
    }
    combo->setEditable(control.style & CBS_DROPDOWN);
    if (combo->isEditable()) {
        // A port name typed and confirmed with Enter must not become a list item, nor be completed
        // into another port's name while typing.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
    }
    // Nothing is selected until OnInitDialog's UpdateData(false) hands over the stored port and
    // baud rate.
    combo->setCurrentIndex(-1);
    return combo;
}

// A control kind added to the template needs a case here: CreateControls uses the result without a
// null check.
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

// The initializers rely on the members' declaration order: m_ownNotices must exist before
// m_notices refers to it, and m_notices before m_link receives it. A caller's own Notices is not
// owned here and must outlive the dialog.
CTransmitterDlg::CTransmitterDlg(Notices* notices, std::chrono::milliseconds replyWait)
    : QDialog(nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ownNotices(notices ? nullptr : std::make_unique<MessageBoxNotices>(this))
    , m_notices(notices ? *notices : *m_ownNotices)
    , m_link(m_notices)
    , m_replyWait(replyWait) {
    // The reply is read when the wait is over, never early: a coarse timer may fire 5 % sooner.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    m_hIcon = AppIcon();
    // Each new dialog resets these globals, so a caller that wants another port sets it after
    // construction.
    g_strPort = "COM1";
    g_strBaud = "9600BPS";
    setWindowTitle(Utf8Text(g_MainDialog.caption));
    // The font must be set before CreateControls, which converts the template's dialog units to
    // pixels by this font.
    setFont(DialogFont());
    CreateControls();
    ConnectMessageMap();
}

CTransmitterDlg::~CTransmitterDlg() = default;

void CTransmitterDlg::CreateControls() {
    const DialogUnits units(font());
    setFixedSize(units.ToPixels(g_MainDialog.cx, g_MainDialog.cy));
    // Template order matters: Qt's Tab order follows the order of creation, and later siblings are
    // stacked above earlier ones.
    for (const ControlTemplate& control : g_MainDialog.controls) {
        QWidget* widget = CreateControl(control, this);
        widget->setGeometry(units.ToPixels(control.x, control.y, control.cx, control.cy));
        if (control.kind == ControlKind::ComboBox)
            widget->resize(widget->width(), widget->sizeHint().height()); // the height is the drop-down's
        widget->setFocusPolicy(control.style & WS_TABSTOP ? Qt::StrongFocus : Qt::NoFocus);
        if (control.name)
            widget->setObjectName(QString::fromLatin1(control.name));
        // Controls marked IDC_STATIC cannot be looked up afterwards. The other ids must be unique,
        // or the later widget replaces the earlier one in the map.
        if (control.id != IDC_STATIC)
            m_controls[control.id] = widget;
    }
}

// The message map, in its order.
void CTransmitterDlg::ConnectMessageMap() {
    // The cast is unchecked, so each id passed here must belong to a push button. An id that is
    // not in the template makes at() throw while the dialog is being constructed.
    auto command = [this](int id, void (CTransmitterDlg::*handler)()) {
        connect(static_cast<QPushButton*>(m_controls.at(id)), &QPushButton::clicked, this, handler);
    };
    command(IDC_EXIT, &CTransmitterDlg::OnExit);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] { OnTimer(REPLY_TIMER_ID); });
    command(IDC_UPDATE_PARAMS, &CTransmitterDlg::OnUpdateParams);
    command(IDC_QUERY_INSTANT_FLOW, &CTransmitterDlg::OnInstantFlow);
    command(IDC_QUERY_WORKING_FLOW, &CTransmitterDlg::OnWorkingFlow);
    command(IDC_QUERY_TOTAL_LOW, &CTransmitterDlg::OnTotalLow);
    command(IDC_QUERY_TOTAL_HIGH, &CTransmitterDlg::OnTotalHigh);
    command(IDC_QUERY_UNIT, &CTransmitterDlg::OnUnit);
    command(IDC_QUERY_TEMPERATURE, &CTransmitterDlg::OnTemperature);
    command(IDC_QUERY_CURRENT, &CTransmitterDlg::OnCurrent);
    command(IDC_QUERY_FREQUENCY, &CTransmitterDlg::OnFrequency);
    command(IDC_QUERY_PRESSURE, &CTransmitterDlg::OnPressure);
    command(IDC_QUERY_ALL, &CTransmitterDlg::OnAllValues);
    command(IDC_CONFIRM_ADDRESS, &CTransmitterDlg::OnConfirmAddress);
}

int CTransmitterDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// The fields are filled before the window shows, so it never appears with empty port and baud
// boxes.
bool CTransmitterDlg::OnInitDialog() {
    UpdateData(false);
    setWindowIcon(m_hIcon);
    // The open notice comes up over the window, not before it.
    show();
    OpenPort();
    return true;
}

// Saving copies the controls into the strings; otherwise the strings overwrite the controls. Both
// directions cover every field, so a change to one string must not be shown before typed text
// worth keeping has been saved.
void CTransmitterDlg::DoDataExchange(bool saving) {
    auto combo = [this](int id) { return static_cast<QComboBox*>(m_controls.at(id)); };
    auto edit = [this](int id) { return static_cast<QLineEdit*>(m_controls.at(id)); };
    DDX_CBString(combo(IDC_PORT), g_strPort, saving);
    DDX_CBString(combo(IDC_BAUD), g_strBaud, saving);
    DDX_Text(edit(IDC_INSTANT_FLOW), g_strInstantFlow, saving);
    DDX_Text(edit(IDC_WORKING_FLOW), g_strWorkingFlow, saving);
    DDX_Text(edit(IDC_TOTAL_LOW), g_strTotalLow, saving);
    DDX_Text(edit(IDC_TOTAL_HIGH), g_strTotalHigh, saving);
    DDX_Text(edit(IDC_TEMPERATURE), g_strTemperature, saving);
    DDX_Text(edit(IDC_PRESSURE), g_strPressure, saving);
    DDX_Text(edit(IDC_FREQUENCY), g_strFrequency, saving);
    DDX_Text(edit(IDC_CURRENT), g_strCurrent, saving);
    DDX_Text(edit(IDC_UNIT), g_strUnit, saving);
    DDX_Text(edit(IDC_STATION), m_strStation, saving);
}

bool CTransmitterDlg::UpdateData(bool saveAndValidate) {
    DoDataExchange(saveAndValidate);
    return true;
}

// The dialog keeps ownership of the widget. Null means the id is not in the map, which includes
// IDC_STATIC.
QWidget* CTransmitterDlg::GetDlgItem(int id) const {
    const auto control = m_controls.find(id);
    return control == m_controls.end() ? nullptr : control->second;
}

// Reads the live text without touching the stored strings. An unknown id gives an empty string,
// since qobject_cast passes null through.
QString CTransmitterDlg::WindowText(int id) const {
    QWidget* control = GetDlgItem(id);
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    return {};
}

// The handlers below reach the line through these virtual methods, so a subclass can replace the
// serial traffic without changing the query logic.
int CTransmitterDlg::ReadReply(std::uint8_t* buffer, int maximum) {
    return m_link.ReadReply(buffer, maximum);
}

int CTransmitterDlg::DrainInput(std::uint8_t* buffer, int maximum) {
    return m_link.DrainInput(buffer, maximum);
}

int CTransmitterDlg::SendFrame(const std::uint8_t* frame, int length) {
    return m_link.SendFrame(frame, length);
}

int CTransmitterDlg::OpenPort() { return m_link.OpenPort(); }

void CTransmitterDlg::ClosePort() { m_link.ClosePort(); }

// accept() ends in done(), which closes the port a second time, so ClosePort has to cope with a
// port that is already closed.
void CTransmitterDlg::OnExit() {
    ClosePort();
    UpdateData(true);
    accept();
}

void CTransmitterDlg::done(int result) {
    // The timer stops first, so that no expiry can try to read a reply from the closed port.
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
    // Esc still reaches QDialog, which rejects the dialog and so passes through done().
    QDialog::keyPressEvent(event);
}

// There is one timer, so the id is ignored. Starting it while it runs replaces the remaining wait.
void CTransmitterDlg::SetTimer(int, std::chrono::milliseconds interval) { m_replyTimer.start(interval); }

void CTransmitterDlg::StartQuery(int kind) {
    if (g_bIdle == 0) {
        m_notices.error(Utf8Text(kBusyText));
        return;
    }
    // Saving first keeps typed text from being lost when the strings are written back below. It
    // stores the station's text too, but g_nStation changes only once the address is confirmed.
    UpdateData(true);
    // The kind must be set before BuildRequest, which takes no argument, and must stay unchanged
    // until OnTimer decodes the reply by it.
    g_nQueryKind = kind;
    const std::uint8_t* frame = BuildRequest();
    // A Modbus RTU read request is 8 bytes: station 1, function 1, start address 2, register count
    // 2 and CRC 2. A return of 0 means that the request was not sent.
    if (SendFrame(frame, 8) != 0) {
        SetTimer(REPLY_TIMER_ID, m_replyWait);
        UpdateData(false);
        return;
    }
    m_notices.error(Utf8Text(kCommandFailedText));
    // Nothing went out, so no reply is awaited: the next command may start at once.
    g_bIdle = 1;
}

void CTransmitterDlg::OnTimer(int) {
    // The line is released before anything else, so every return below leaves the next command
    // free to start.
    g_bIdle = 1;
    // QTimer repeats by itself. Without this the timer would fire again after another reply wait,
    // even inside the event loop of an open message box, and stack up further notices.
    SetTimer(REPLY_TIMER_ID, kNeverAgain);
    if (g_bSent == 0) {
        m_notices.error(Utf8Text(kNoResponseText));
        return;
    }
    const int n = ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    // With nothing to decode, the fields keep their earlier values and no notice is given here.
    if (n <= 0)
        return;
    // Only a data reply refreshes the fields; any other outcome leaves them as they were and shows
    // its error text.
    const ReplyOutcome outcome = DecodeReply(g_nQueryKind, g_ReplyBuffer.data(), n);
    if (outcome.IsDataReply())
        UpdateData(false);
    else
        m_notices.error(Utf8Text(outcome.errorText));
}

void CTransmitterDlg::OnInstantFlow() { StartQuery(QK_INSTANT_FLOW); }
void CTransmitterDlg::OnWorkingFlow() { StartQuery(QK_WORKING_FLOW); }
void CTransmitterDlg::OnTotalLow() { StartQuery(QK_TOTAL_LOW); }
void CTransmitterDlg::OnTotalHigh() { StartQuery(QK_TOTAL_HIGH); }
void CTransmitterDlg::OnTemperature() { StartQuery(QK_TEMPERATURE); }
void CTransmitterDlg::OnPressure() { StartQuery(QK_PRESSURE); }
void CTransmitterDlg::OnFrequency() { StartQuery(QK_FREQUENCY); }
void CTransmitterDlg::OnCurrent() { StartQuery(QK_CURRENT); }
void CTransmitterDlg::OnUnit() { StartQuery(QK_UNIT); }
void CTransmitterDlg::OnAllValues() { StartQuery(QK_ALL); }

void CTransmitterDlg::OnUpdateParams() {
    if (g_bIdle == 0) {
        m_notices.error(Utf8Text(kBusyNoLinkChangeText));
        return;
    }
    // Only these two boxes are read, so the final UpdateData(false) puts the stored strings back
    // over text typed elsewhere since the last save.
    g_strPort = WindowText(IDC_PORT).toStdString();
    g_strBaud = WindowText(IDC_BAUD).toStdString();
    m_notices.information(Utf8Text(kPortSetText) + Utf8Text(g_strPort) + Utf8Text(kBaudText) +
                          Utf8Text(g_strBaud));
    // The old port is closed before the new one is opened, which also lets the same device be
    // reopened at another baud rate. This starts only after the user has closed the notice above.
    ClosePort();
    OpenPort();
    UpdateData(false);
}

void CTransmitterDlg::OnConfirmAddress() {
    m_strStation = WindowText(IDC_STATION).toStdString();
    const std::optional<int> station = ParseStation(m_strStation);
    // This tests whether a number was parsed, not its value, so a parsed 0 would not be taken as
    // invalid. On failure g_nStation keeps the previous station, though m_strStation already holds
    // the rejected text.
    if (!station) {
        m_notices.error(Utf8Text(kStationInvalidText));
        return;
    }
    m_notices.information(Utf8Text(kStationSetText) + Utf8Text(m_strStation));
    // Later requests use the new station; one already sent is not affected.
    g_nStation = *station;
}
