#include "dialog/port_operations.h"

#include "dialog/link_texts.h"
#include "dialog/window_state.h"
#include "line/owed_requests.h"
#include "protocol/frame_spacing.h"
#include "protocol/typed_text.h"

#include <algorithm>
#include <chrono>

namespace hq5n::dialog {

using namespace hq5n::protocol;

int PortOperations::OpenPort() {
    if (g_bPortOpen == 1) {
        m_notices.error(kPortAlreadyOpenText);
        return 0;
    }
    line::Opened opened = m_openPort(g_strPort, SpeedNamed(g_strBaud));
    if (!opened) {
        g_bSent = 0;
        g_bPortOpen = 0;
        m_notices.error(std::string(kPortOpenFailedText) + "\n" + opened.Reason());
        return 0;
    }
    g_hComm = std::move(*opened);
    g_bPortOpen = 1;
    m_speed = SpeedNamed(g_strBaud);
    // What was asked on this line before, by us or by the program before us, may still be answered.
    m_ledger.Forget(g_hComm->LineFraming());
    line::TakeOwedRequests(line::RecordName(*g_hComm, m_speed), m_ledger);
    // Over raw TCP the server's own setting is the line's speed, whatever the speed box says.
    m_notices.information(kPortOpenedText + std::string(Trimmed(g_strPort)) + kBaudText + g_strBaud +
                          (g_hComm->SetsSpeed() ? "" : kServerSpeedText));
    return 1;
}

void PortOperations::ClosePort() {
    if (g_bPortOpen == 1) {
        g_bPortOpen = 0;
        g_hComm->Close();
        line::LeaveOwedRequests(line::RecordName(*g_hComm, m_speed), m_ledger);
    }
}

void PortOperations::RecordOwed() {
    if (g_bPortOpen == 1)
        line::LeaveOwedRequests(line::RecordName(*g_hComm, m_speed), m_ledger);
}

void PortOperations::ForgetPortIfGone() {
    if (g_bPortOpen == 1 && g_hComm->CloseIfGone()) {
        g_bPortOpen = 0;
        line::LeaveOwedRequests(line::RecordName(*g_hComm, m_speed), m_ledger);
    }
}

int PortOperations::TakeInput(std::uint8_t* buffer, int maximum) {
    LineBytes input;
    const auto room = std::min(input.data.size(), static_cast<std::size_t>(std::max(maximum, 0)));
    // Once something has come, the rest of a frame under way is waited for until the line falls
    // silent: cut at the end of the wait, it would spoil this reply and the next.
    const int silence =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(FrameSilence(m_speed)).count());
    int wait = 0;
    while (input.size < room && g_hComm->Take(input, wait) == LineInput::Some)
        wait = silence;
    // A line hands over what it has; beyond `maximum` it is no reply and goes with the rest.
    const std::size_t n = std::min(input.size, room);
    std::copy_n(input.data.begin(), n, buffer);
    m_replyFrames = {};
    for (const std::size_t start : input.frameStarts.View())
        if (start < n)
            m_replyFrames.Add(start);
    return static_cast<int>(n);
}

int PortOperations::DrainInput(std::uint8_t* buffer, int maximum) {
    ForgetPortIfGone();
    if (g_bPortOpen == 0)
        return 0;
    const int n = TakeInput(buffer, maximum);
    g_hComm->FlushInput();
    m_ledger.TakeLate({buffer, static_cast<std::size_t>(std::max(n, 0))});
    return n;
}

int PortOperations::SendFrame(const std::uint8_t* frame, int length) {
    DrainInput(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    g_bIdle = 0;
    if (g_bPortOpen == 0) {
        m_notices.error(kPortNotOpenText);
        g_bSent = 0;
        return -1;
    }
    // A program that had the device before us and has it still would take the reply, or answer the
    // request with its own traffic: it is not written to until it lets go.
    if (const std::string holder = g_hComm->EarlierHolder(); !holder.empty()) {
        m_notices.error(SharedLineText(holder));
        g_bSent = 0;
        return 0;
    }
    RequestFrame request{};
    std::copy_n(frame, std::min<int>(length, static_cast<int>(request.size())), request.begin());
    // On record before it goes out: a window killed during the wait leaves its request for the next
    // program on the line, whose wait its reply may fall into.
    line::LeaveOwedRequests(line::RecordName(*g_hComm, m_speed), m_ledger,
                            RequestLedger::Entry(request, RequestLedger::Clock::now()));
    // A frame that did not go out whole is never answered: what was left of it was thrown away. A
    // gateway is sent the frame laid out as Modbus TCP.
    if (!g_hComm->WriteFrame(m_ledger.OnTheLine(request))) {
        g_bSent = 0;
        ForgetPortIfGone();
        if (g_bPortOpen == 0) {
            m_notices.error(kPortNotOpenText);
            return -1;
        }
        RecordOwed();
        m_notices.error(kSendFailedText);
        return 0;
    }
    m_ledger.Sent(request, RequestLedger::Clock::now());
    m_notices.information(kSentText);
    g_bSent = 1;
    return length;
}

int PortOperations::ReadReply(std::uint8_t* buffer, int maximum) {
    ForgetPortIfGone();
    if (g_bPortOpen == 0 || g_bSent == 0) {
        m_notices.error(kPortNotOpenText);
        return -1;
    }
    const int read = TakeInput(buffer, maximum);
    // Bytes another program's traffic may have put there are nobody's reply: its request stays on
    // the books, so that its reply is never taken for the next one's either.
    if (const std::string intruder = g_hComm->Intruder(); !intruder.empty()) {
        m_notices.error(SharedLineText(intruder));
        return 0;
    }
    if (read == 0) {
        m_notices.error(kNoResponseText);
        return 0;
    }
    m_notices.information(kResponseText);
    return read;
}

} // namespace hq5n::dialog
