#include "qt/link/qt_line.h"

#include "posix/open_failure.h"
#include "posix/port_name.h"
#include "posix/reserved_terminals.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <termios.h>
#include <thread>

namespace hq5n::qt {

using namespace hq5n::protocol;
using namespace hq5n::posix;

QtLine::QtLine() {
    // A vanished device makes every read fail. Only those failures matter here: the timeouts of the
    // zero-length waits below are the normal case and must cost nothing, also in a program that
    // never runs an event loop. Closing from inside the port's own notification is not safe, so
    // the close waits for the event loop; an operation finds the device gone before that anyway.
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError error) {
                         if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
                             QMetaObject::invokeMethod(
                                 &m_port, [this] { CloseIfGone(); }, Qt::QueuedConnection);
                     });
    QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { Gather(); });
}

Status QtLine::Open(const QString& path, LineSpeed speed) {
    // Why, told from the device as it is now: a program holding it is named.
    const auto failed = [&] { return OpenFailure(path.toStdString()); };
    // The device itself, not the name typed: the port's lock is taken by name, and a second name
    // for the same device must not get past it.
    const QString device = QFileInfo(path).canonicalFilePath();
    // A name that leads to no device fails here, before Qt writes its lock file to disk and syncs
    // it, which is most of what a failed open costs the window's start.
    if (device.isEmpty() || !NotReserved(device.toStdString()))
        return failed();
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite))
        return failed();
    m_port.setReadBufferSize(static_cast<qint64>(kInputLimit));
    // Every line parameter: on Linux the previous program's settings would otherwise persist.
    m_port.setBaudRate(BitsPerSecond(speed));
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.clear(QSerialPort::AllDirections);
    m_spacing = FrameSpacing(speed);
    m_arrivals.Clear();
    m_watch.Start(device.toStdString());
    m_identity = LineIdentity(device.toStdString());
    // The lock file keeps out only programs that look for it, and the exclusive mode only those
    // that open after us, which the watch tells of.
    m_earlier.Look(device.toStdString());
    return Done{};
}

std::string QtLine::Intruder() { return m_earlier.Intruder(m_watch); }

void QtLine::Close() {
    if (!m_port.isOpen())
        return;
    m_earlier.Forget();
    m_watch.Stop();
    m_port.clear(QSerialPort::AllDirections);
    m_port.close();
    m_arrivals.Clear();
}

bool QtLine::CloseIfGone() {
    // A hung-up terminal (adapter unplugged, pseudo-terminal's far end closed) fails every ioctl.
    termios line{};
    if (m_port.isOpen() && tcgetattr(static_cast<int>(m_port.handle()), &line) == 0)
        return false;
    m_watch.Stop();
    m_port.close();
    m_arrivals.Clear();
    return true;
}

void QtLine::Gather() {
    const std::span<std::uint8_t> room = m_arrivals.Room();
    if (!m_port.isOpen() || room.empty() || m_port.bytesAvailable() == 0)
        return;
    const auto now = FrameSpacing::Clock::now();
    const qint64 got = m_port.read(reinterpret_cast<char*>(room.data()), static_cast<qint64>(room.size()));
    if (got > 0)
        m_arrivals.Came(static_cast<std::size_t>(got), m_spacing.Received(now));
}

LineInput QtLine::Take(LineBytes& bytes, int timeoutMs) {
    if (!m_port.isOpen())
        return LineInput::Gone;
    if (bytes.Full())
        return LineInput::None;
    const std::size_t room = bytes.data.size() - bytes.size;
    // Without a running event loop the port holds only what was read so far; each wait below hands
    // what comes to Gather as it comes.
    Gather();
    if (m_arrivals.Empty() && !m_port.waitForReadyRead(timeoutMs))
        return m_port.error() == QSerialPort::ResourceError ? LineInput::Gone : LineInput::None;
    Gather();
    while (m_arrivals.Size() < room && !m_arrivals.Room().empty() && m_port.waitForReadyRead(0))
        Gather();
    if (m_arrivals.Empty())
        return LineInput::None;
    m_arrivals.HandOver(bytes);
    return LineInput::Some;
}

void QtLine::FlushInput() {
    m_port.clear(QSerialPort::Input);
    m_arrivals.Clear();
}

bool QtLine::WriteFrame(std::span<const std::uint8_t> frame) {
    const auto length = static_cast<qint64>(frame.size());
    std::this_thread::sleep_until(m_spacing.ClearAt());
    m_spacing.Sent(frame.size(), FrameSpacing::Clock::now());
    const qint64 accepted = m_port.write(reinterpret_cast<const char*>(frame.data()), length);
    m_port.flush(); // at once, without first asking whether the driver has room for 8 bytes
    const QDeadlineTimer deadline(kWriteTimeout);
    while (m_port.bytesToWrite() > 0 &&
           m_port.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
    }
    if (accepted == length && m_port.bytesToWrite() == 0)
        return true;
    // What did not go out must not go out later, glued to the next request.
    m_port.clear(QSerialPort::Output);
    return false;
}

line::Opener QtLineOpener(std::string comFolder) {
    return [comFolder = std::move(comFolder)](const std::string& portName, LineSpeed speed) -> line::Opened {
        auto line = std::make_unique<QtLine>();
        if (const Status opened = line->Open(QString::fromStdString(DevicePath(portName, comFolder)), speed);
            !opened)
            return opened.Error();
        return line;
    };
}

} // namespace hq5n::qt
