#include "dialog/transmitter_behaviour.h"

#include "dialog/control_ids.h"
#include "dialog/dialog_texts.h"
#include "dialog/link_state.h"
#include "dialog/link_texts.h"
#include "protocol/build_request.h"
#include "protocol/decode_reply.h"
#include "protocol/protocol_state.h"
#include "protocol/query_kind.h"
#include "protocol/station_number.h"

namespace {

// The replacement for killing the reply timer: the next expiry lies 24 days ahead.
constexpr std::chrono::milliseconds kNeverAgain{2147483647};

// The result of a dialog ended by its OK command.
constexpr int kIdOk = 1;

} // namespace

TransmitterBehaviour::TransmitterBehaviour(Notices& notices, LineOpener openLine,
                                           std::chrono::milliseconds replyWait)
    : m_notices(notices)
    , m_link(notices, openLine)
    , m_replyWait(replyWait) {
    g_strPort = "COM1";
    g_strBaud = "9600BPS";
}

void TransmitterBehaviour::DoDataExchange(bool saving) {
    DDX_CBString(IDC_PORT, g_strPort, saving);
    DDX_CBString(IDC_BAUD, g_strBaud, saving);
    DDX_Text(IDC_INSTANT_FLOW, g_strInstantFlow, saving);
    DDX_Text(IDC_WORKING_FLOW, g_strWorkingFlow, saving);
    DDX_Text(IDC_TOTAL_LOW, g_strTotalLow, saving);
    DDX_Text(IDC_TOTAL_HIGH, g_strTotalHigh, saving);
    DDX_Text(IDC_TEMPERATURE, g_strTemperature, saving);
    DDX_Text(IDC_PRESSURE, g_strPressure, saving);
    DDX_Text(IDC_FREQUENCY, g_strFrequency, saving);
    DDX_Text(IDC_CURRENT, g_strCurrent, saving);
    DDX_Text(IDC_UNIT, g_strUnit, saving);
    DDX_Text(IDC_STATION, m_strStation, saving);
}

bool TransmitterBehaviour::UpdateData(bool saveAndValidate) {
    DoDataExchange(saveAndValidate);
    return true;
}

int TransmitterBehaviour::ReadReply(std::uint8_t* buffer, int maximum) {
    return m_link.ReadReply(buffer, maximum);
}

int TransmitterBehaviour::DrainInput(std::uint8_t* buffer, int maximum) {
    return m_link.DrainInput(buffer, maximum);
}

int TransmitterBehaviour::SendFrame(const std::uint8_t* frame, int length) {
    return m_link.SendFrame(frame, length);
}

int TransmitterBehaviour::OpenPort() { return m_link.OpenPort(); }

void TransmitterBehaviour::ClosePort() { m_link.ClosePort(); }

void TransmitterBehaviour::OnExit() {
    ClosePort();
    UpdateData(true);
    EndDialog(kIdOk);
}

void TransmitterBehaviour::StartQuery(int kind) {
    if (g_bIdle == 0) {
        m_notices.error(kBusyText);
        return;
    }
    UpdateData(true);
    g_nQueryKind = kind;
    const std::uint8_t* frame = BuildRequest();
    if (SendFrame(frame, 8) != 0) {
        SetTimer(REPLY_TIMER_ID, m_replyWait);
        UpdateData(false);
        return;
    }
    m_notices.error(kCommandFailedText);
    // Nothing went out, so no reply is awaited: the next command may start at once.
    g_bIdle = 1;
}

void TransmitterBehaviour::OnTimer(int) {
    g_bIdle = 1;
    SetTimer(REPLY_TIMER_ID, kNeverAgain);
    if (g_bSent == 0) {
        m_notices.error(kNoResponseText);
        return;
    }
    const int n = ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    if (n <= 0)
        return;
    const ReplyOutcome outcome = DecodeReply(g_nQueryKind, g_ReplyBuffer.data(), n, m_link.Ledger());
    if (outcome.IsDataReply())
        UpdateData(false);
    else
        m_notices.error(std::string(outcome.errorText));
}

void TransmitterBehaviour::OnInstantFlow() { StartQuery(QK_INSTANT_FLOW); }
void TransmitterBehaviour::OnWorkingFlow() { StartQuery(QK_WORKING_FLOW); }
void TransmitterBehaviour::OnTotalLow() { StartQuery(QK_TOTAL_LOW); }
void TransmitterBehaviour::OnTotalHigh() { StartQuery(QK_TOTAL_HIGH); }
void TransmitterBehaviour::OnTemperature() { StartQuery(QK_TEMPERATURE); }
void TransmitterBehaviour::OnPressure() { StartQuery(QK_PRESSURE); }
void TransmitterBehaviour::OnFrequency() { StartQuery(QK_FREQUENCY); }
void TransmitterBehaviour::OnCurrent() { StartQuery(QK_CURRENT); }
void TransmitterBehaviour::OnUnit() { StartQuery(QK_UNIT); }
void TransmitterBehaviour::OnAllValues() { StartQuery(QK_ALL); }

void TransmitterBehaviour::OnUpdateParams() {
    if (g_bIdle == 0) {
        m_notices.error(kBusyNoLinkChangeText);
        return;
    }
    g_strPort = WindowText(IDC_PORT);
    g_strBaud = WindowText(IDC_BAUD);
    m_notices.information(kPortSetText + g_strPort + kBaudText + g_strBaud);
    ClosePort();
    OpenPort();
    UpdateData(false);
}

void TransmitterBehaviour::OnConfirmAddress() {
    m_strStation = WindowText(IDC_STATION);
    const std::optional<int> station = ParseStation(m_strStation);
    if (!station) {
        m_notices.error(kStationInvalidText);
        return;
    }
    m_notices.information(kStationSetText + m_strStation);
    g_nStation = *station;
}
