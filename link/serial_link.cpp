/*
 * Runs the window's port operations on link state held in globals: g_hComm is the line,
 * g_bPortOpen tells whether it may be used and g_bSent whether a request went out. OpenPort comes
 * first, then SendFrame, then ReadReply; the last two look for a device that has gone before they
 * use the line.
 */
#include "link/serial_link.h"

#include "link/link_state.h"
#include "link/link_texts.h"
#include "link/open_failure.h"
#include "link/port_name.h"
#include "link/utf8_text.h"

#include <algorithm>

int SerialLink::OpenPort() {
    if (g_bPortOpen == 1) {
        m_notices.error(Utf8Text(kPortAlreadyOpenText));
        return 0;
    }
    const QString path = DevicePath(g_strPort);
    // Becomes g_hComm only once it is open, so a failed attempt does not replace the line held
    // before.
    auto line = std::make_unique<SerialLine>();
    if (!line->Open(path, g_strBaud == "4800BPS")) {
        g_bSent = 0;
        g_bPortOpen = 0;
        m_notices.error(Utf8Text(kPortOpenFailedText) + QLatin1Char('\n') + OpenFailureReason(path));
        return 0;
    }
    g_hComm = std::move(line);
    g_bPortOpen = 1;
    m_notices.information(Utf8Text(kPortOpenedText) + Utf8Text(g_strPort) + Utf8Text(kBaudText) +
                          Utf8Text(g_strBaud));
    return 1;
}

void SerialLink::ClosePort() {
    if (g_bPortOpen == 1) {
        g_bPortOpen = 0;
        g_hComm->Close();
    }
}

void SerialLink::ForgetPortIfGone() {
    if (g_bPortOpen == 1 && g_hComm->CloseIfGone())
        g_bPortOpen = 0;
}

int SerialLink::DrainInput(std::uint8_t* buffer, int maximum) {
    ForgetPortIfGone();
    if (g_bPortOpen == 0)
        return 0;
    // Asks for no more than is queued; what does not fit in the buffer is thrown away next.
    const int n = g_hComm->Read(buffer, std::min(maximum, g_hComm->Queued()));
    g_hComm->DiscardInput();
    return n;
}

int SerialLink::SendFrame(const std::uint8_t* frame, int length) {
    // Drains old input so that it cannot pass for the reply, and brings g_bPortOpen up to date for
    // the check below.
    DrainInput(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    g_bIdle = 0;
    if (g_bPortOpen == 0) {
        m_notices.error(Utf8Text(kPortNotOpenText));
        g_bSent = 0;
        return -1;
    }
    if (!g_hComm->Write(frame, length)) {
        g_bSent = 0;
        // Tells a lost device (-1) from a failed write on a port that is still there (0).
        ForgetPortIfGone();
        if (g_bPortOpen == 0) {
            m_notices.error(Utf8Text(kPortNotOpenText));
            return -1;
        }
        m_notices.error(Utf8Text(kSendFailedText));
        return 0;
    }
    m_notices.information(Utf8Text(kSentText));
    g_bSent = 1;
    return length;
}

int SerialLink::ReadReply(std::uint8_t* buffer, int maximum) {
    ForgetPortIfGone();
    // Reading does not clear g_bSent, so one request allows several reads.
    if (g_bPortOpen == 0 || g_bSent == 0) {
        m_notices.error(Utf8Text(kPortNotOpenText));
        return -1;
    }
    const int read = g_hComm->Read(buffer, std::min(maximum, g_hComm->Queued()));
    if (read == 0) {
        m_notices.error(Utf8Text(kNoResponseText));
        return 0;
    }
    m_notices.information(Utf8Text(kResponseText));
    return read;
}
