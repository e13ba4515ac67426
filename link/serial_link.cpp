#include "link/serial_link.h"

#include "link/link_state.h"
#include "link/link_texts.h"
#include "link/open_failure.h"
#include "link/port_name.h"
#include "protocol/reply_frame.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <span>
#include <termios.h>

namespace {

// A frame of 8 bytes takes 17 ms at 4800 bit/s; a write still pending after a second is stuck
// (flow control, a wedged adapter) and must not freeze the window.
constexpr int kWriteTimeoutMs = 1000;

// A hung-up terminal (adapter unplugged, pseudo-terminal's far end closed) fails every ioctl.
bool Gone(const QSerialPort& port) {
    termios line{};
    return !port.isOpen() || tcgetattr(static_cast<int>(port.handle()), &line) != 0;
}

} // namespace

int SerialLink::OpenPort() {
    if (g_bPortOpen == 1) {
        m_notices.error(Utf8Text(kPortAlreadyOpenText));
        return 0;
    }
    const QString path = DevicePath(g_strPort);
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite)) {
        g_bSent = 0;
        g_bPortOpen = 0;
        m_notices.error(Utf8Text(kPortOpenFailedText) + QLatin1Char('\n') + OpenFailureReason(path));
        return 0;
    }
    // Set every line parameter: on Linux the previous program's settings would otherwise persist.
    port->setBaudRate(g_strBaud == "4800BPS" ? QSerialPort::Baud4800 : QSerialPort::Baud9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->clear(QSerialPort::AllDirections);
    // An unplugged device keeps the event loop busy with errors; close it at once and let the next
    // operation find it closed.
    QObject::connect(
        port.get(), &QSerialPort::errorOccurred, port.get(),
        [p = port.get()](QSerialPort::SerialPortError error) {
            if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && Gone(*p))
                p->close();
        },
        Qt::QueuedConnection);
    g_hComm = std::move(port);
    g_bPortOpen = 1;
    m_notices.information(Utf8Text(kPortOpenedText) + Utf8Text(g_strPort) + Utf8Text(kBaudText) +
                          Utf8Text(g_strBaud));
    return 1;
}

void SerialLink::ClosePort() {
    if (g_bPortOpen == 1) {
        g_bPortOpen = 0;
        g_hComm->clear(QSerialPort::AllDirections);
        g_hComm->close();
    }
}

void SerialLink::ForgetPortIfGone() {
    if (g_bPortOpen == 1 && Gone(*g_hComm)) {
        g_bPortOpen = 0;
        g_hComm->close();
    }
}

int SerialLink::Queued() {
    // Without a running event loop the port's buffer holds only what was read so far.
    while (g_hComm->waitForReadyRead(0)) {
    }
    return static_cast<int>(g_hComm->bytesAvailable());
}

int SerialLink::DrainInput(std::uint8_t* buffer, int maximum) {
    ForgetPortIfGone();
    if (g_bPortOpen == 0)
        return 0;
    const int n = std::min(maximum, Queued());
    if (n == 0)
        return 0;
    return static_cast<int>(std::max<qint64>(0, g_hComm->read(reinterpret_cast<char*>(buffer), n)));
}

int SerialLink::SendFrame(const std::uint8_t* frame, int length) {
    DrainInput(g_ReplyBuffer.data(), static_cast<int>(g_ReplyBuffer.size()));
    g_bIdle = 0;
    if (g_bPortOpen == 0) {
        m_notices.error(Utf8Text(kPortNotOpenText));
        g_bSent = 0;
        return -1;
    }
    const qint64 accepted = g_hComm->write(reinterpret_cast<const char*>(frame), length);
    const QDeadlineTimer deadline(kWriteTimeoutMs);
    while (g_hComm->bytesToWrite() > 0 &&
           g_hComm->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
    }
    if (accepted < length || g_hComm->bytesToWrite() > 0) {
        // What did not go out must not go out later, glued to the next request.
        g_hComm->clear(QSerialPort::Output);
        g_bSent = 0;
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
    if (g_bPortOpen == 0 || g_bSent == 0) {
        m_notices.error(Utf8Text(kPortNotOpenText));
        return -1;
    }
    const int n = std::min(maximum, Queued());
    const qint64 read = n > 0 ? g_hComm->read(reinterpret_cast<char*>(buffer), n) : 0;
    if (read <= 0) {
        m_notices.error(Utf8Text(kNoResponseText));
        return 0;
    }
    m_notices.information(Utf8Text(kResponseText));
    return static_cast<int>(read);
}

bool SerialLink::WaitForReply(int kind, std::chrono::milliseconds timeout) {
    if (g_bPortOpen == 0)
        return false;
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const int queued = Queued();
        const QByteArray received = g_hComm->peek(queued);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(received.constData()),
                                     static_cast<std::size_t>(received.size()));
        if (ReplyComplete(kind, bytes))
            return true;
        if (deadline.hasExpired() || !g_hComm->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
}
