#pragma once

#include "dialog/serial_line.h"
#include "posix/open_watch.h"
#include "protocol/frame_spacing.h"

#include <QSerialPort>
#include <QString>

namespace hq5n::qt {

// A serial device through Qt Serial Port.
class QtSerialLine : public dialog::SerialLine {
  public:
    QtSerialLine();

    // Opens the device behind `path` at 4800 or 9600 bit/s, with every line setting made and both
    // queues empty.
    bool Open(const QString& path, protocol::LineSpeed speed);
    void Close() override;
    bool IsOpen() const { return m_port.isOpen(); }
    bool CloseIfGone() override;
    // The device's file descriptor, for a program that runs no event loop and reads it directly.
    int Handle() const { return static_cast<int>(m_port.handle()); }

    int Queued() override;
    int Read(std::uint8_t* buffer, int maximum) override;
    void DiscardInput() override;
    bool Write(const std::uint8_t* frame, int length) override;
    std::string Intruder() override { return m_watch.Intruder(); }
    std::string Identity() const override { return m_identity; }

  private:
    QSerialPort m_port;
    posix::OpenWatch m_watch;
    std::string m_identity;
    protocol::FrameSpacing m_spacing;
};

// The window's LineOpener: "COMn" and paths name devices as DevicePath says.
std::unique_ptr<dialog::SerialLine> OpenQtSerialLine(const std::string& portName, protocol::LineSpeed speed,
                                                     std::string& reason);

} // namespace hq5n::qt
