#pragma once

#include "line/line.h"
#include "posix/open_watch.h"
#include "protocol/frame_spacing.h"
#include "protocol/line_bytes.h"

#include <QSerialPort>
#include <QString>

namespace hq5n::qt {

// A serial device through Qt Serial Port.
class QtLine : public line::Line {
  public:
    QtLine();

    // Opens the device behind `path` at 4800 or 9600 bit/s, with every line setting made and both
    // queues empty; or says why not, for the operator.
    protocol::Status Open(const QString& path, protocol::LineSpeed speed);
    void Close() override;
    bool IsOpen() const { return m_port.isOpen(); }
    bool CloseIfGone() override;
    protocol::LineInput Take(protocol::LineBytes& bytes, int timeoutMs) override;
    bool WriteFrame(std::span<const std::uint8_t> frame) override;
    void FlushInput() override;
    std::string Intruder() override { return m_watch.Intruder(); }
    const std::string& Identity() const override { return m_identity; }

  private:
    // Reads what the port holds into m_pending, noting where the line had fallen silent before it.
    void Gather();

    QSerialPort m_port;
    // Read off the port as it came, while the event loop runs, and not yet taken: when each piece
    // came is known only then, and tells noise from the reply the line fell silent before.
    protocol::LineBytes m_pending;
    bool m_silenceBeforePending = false;

    posix::OpenWatch m_watch;
    std::string m_identity;
    protocol::FrameSpacing m_spacing;
};

// Opens the device a port name names: "COMn" and paths as DevicePath says.
line::Opened OpenQtLine(const std::string& portName, protocol::LineSpeed speed);

} // namespace hq5n::qt
