#pragma once

#include "line/arrivals.h"
#include "line/line.h"
#include "posix/earlier_holders.h"
#include "posix/open_watch.h"
#include "protocol/frame_spacing.h"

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
    // Also the programs that had the device before we opened it, once the search for them is done.
    std::string Intruder() override;
    std::string EarlierHolder() override { return m_earlier.StillHolding(); }
    const std::string& Identity() const override { return m_identity; }

  private:
    // Reads what the port holds as it comes, noting where the line had fallen silent before it.
    void Gather();

    QSerialPort m_port;
    // What came while the event loop ran and nobody took it yet.
    line::Arrivals m_arrivals;

    posix::OpenWatch m_watch;
    posix::EarlierHolders m_earlier;
    std::string m_identity;
    protocol::FrameSpacing m_spacing;
};

// Opens the device a port name names: "COMn" in `comFolder` and paths as DevicePath says.
line::Opener QtLineOpener(std::string comFolder);

} // namespace hq5n::qt
