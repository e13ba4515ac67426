/*
 * Turns button clicks into one query at a time over the link. A click takes in the controls,
 * builds a request, sends it and starts the timer; when that fires, OnTimer reads what has
 * arrived, has it decoded and shows the values or an error. In between g_bIdle is 0, which refuses
 * further queries and port changes. The port object reports its own failures, so the code here
 * adds notices of its own only for what the port cannot know.
 */
#include "dialog/transmitter_behaviour.h"

#include "dialog/build_request.h"
#include "dialog/control_ids.h"
#include "dialog/decode_reply.h"
#include "dialog/dialog_texts.h"
#include "dialog/link_texts.h"
#include "dialog/value_boxes.h"
#include "dialog/window_state.h"
#include "protocol/station_number.h"
#include "protocol/typed_text.h"

namespace hq5n::dialog {

using namespace hq5n::protocol;

namespace {

// The result of a dialog ended by its OK command.
constexpr int kIdOk = 1;

} // namespace

TransmitterBehaviour::TransmitterBehaviour(Notices& notices, line::Opener openPort,
                                           std::chrono::milliseconds replyWait)
    : m_notices(notices)
    , m_link(notices, std::move(openPort))
    , m_replyWait(replyWait) {}

void TransmitterBehaviour::DoDataExchange(bool saving) {
    DDX_CBString(IDC_PORT, g_strPort, saving);
    DDX_CBString(IDC_BAUD, g_strBaud, saving);
    // The table is const but box.text is a reference, so an exchange writes the shared value text
    // itself.
    for (const ValueBox& box : kValueBoxes)
        DDX_Text(box.id, box.text, saving);
    DDX_Text(IDC_STATION, m_strStation, saving);
}

bool TransmitterBehaviour::UpdateData(bool saveAndValidate) {
    DoDataExchange(saveAndValidate);
    return true;
}

void TransmitterBehaviour::OnExit() {
    ClosePort();
    UpdateData(true);
    EndDialog(kIdOk);
}

void TransmitterBehaviour::StartQuery(QueryKind kind) {
    if (g_bIdle == 0) {
        m_notices.error(kBusyText);
        return;
    }
    // Takes in what the operator has typed, so that the UpdateData(false) after the send writes it
    // back instead of older text.
    UpdateData(true);
    g_nQueryKind = kind;
    const std::uint8_t* frame = BuildRequest();
    // With no port open SendFrame returns -1, which also enters this branch: the window stays busy
    // until the timer fires and OnTimer finds g_bSent 0.
    if (m_link.SendFrame(frame, 8) != 0) {
        SetTimer(REPLY_TIMER_ID, m_replyWait);
        UpdateData(false);
        return;
    }
    // SendFrame has already shown the reason, so this is a second notice.
    m_notices.error(kCommandFailedText);
    // Nothing went out, so no reply is awaited: the next command may start at once.
    g_bIdle = 1;
}

void TransmitterBehaviour::OnTimer(int) {
    g_bIdle = 1;
    // The timer repeats until killed, so it is stopped before a modal notice can hold this handler
    // up.
    KillTimer(REPLY_TIMER_ID);
    if (g_bSent == 0) {
        m_notices.error(kNoResponseText);
        return;
    }
    const int n = m_link.ReadReply(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    // ReadReply has already told the operator why: -1 without a usable port, 0 for silence or
    // another program's traffic.
    if (n <= 0)
        return;
    const ReplyOutcome outcome =
        DecodeReply(g_nQueryKind, g_ReplyBuffer.data(), n, m_link.Ledger(), m_link.ReplyFrames());
    // Must follow DecodeReply, which judges the reply against the ledger; recorded earlier, the
    // list would not reflect that judgement.
    m_link.RecordOwed();
    if (outcome.IsDataReply())
        UpdateData(false);
    else
        m_notices.error(outcome.errorText);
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
    // The port as it opens: the blanks typed around a name are no part of it.
    m_notices.information(kPortSetText + std::string(Trimmed(g_strPort)) + kBaudText + g_strBaud);
    // OpenPort refuses while g_bPortOpen is 1, so the old port is closed first, even if the name
    // is unchanged.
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
    // Assigned only once the text has parsed: after a rejected entry g_nStation keeps its former
    // number, although m_strStation already holds the rejected text.
    g_nStation = *station;
}

} // namespace hq5n::dialog
