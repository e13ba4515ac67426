#include "dialog/network_serial_line.h"

#include "net/network_line.h"
#include "protocol/typed_text.h"

#include <algorithm>

namespace hq5n::dialog {

using namespace hq5n::protocol;

namespace {

// What the window's read at the end of its wait sees: the serial data that has come, up to the
// input limit, taken off the connection as it is asked for.
class NetworkSerialLine : public SerialLine {
  public:
    bool Open(const std::string& portName, LineSpeed speed, std::string& reason) {
        m_identity = std::string(protocol::Trimmed(portName));
        if (m_line.Open(portName, speed))
            return true;
        reason = m_line.FailureReason();
        return false;
    }

    void Close() override {
        m_pending.size = 0;
        m_line.Close();
    }
    bool CloseIfGone() override {
        if (!m_line.CloseIfGone())
            return false;
        m_pending.size = 0;
        return true;
    }
    int Queued() override {
        while (m_line.IsOpen() && m_line.Take(m_pending, 0) == LineInput::Some) {
        }
        return static_cast<int>(m_pending.size);
    }
    int Read(std::uint8_t* buffer, int maximum) override {
        const auto n = std::min(m_pending.size, static_cast<std::size_t>(std::max(maximum, 0)));
        std::copy_n(m_pending.data.begin(), n, buffer);
        std::copy(m_pending.data.begin() + static_cast<std::ptrdiff_t>(n),
                  m_pending.data.begin() + static_cast<std::ptrdiff_t>(m_pending.size),
                  m_pending.data.begin());
        m_pending.size -= n;
        return static_cast<int>(n);
    }
    void DiscardInput() override {
        m_pending.size = 0;
        m_line.FlushInput();
    }
    // The server relays its serial port to one connection, ours.
    std::string Intruder() override { return {}; }
    std::string Identity() const override { return m_identity; }
    bool Write(const std::uint8_t* frame, int length) override {
        return m_line.WriteFrame({frame, static_cast<std::size_t>(std::max(length, 0))});
    }

  private:
    net::NetworkLine m_line;
    LineBytes m_pending; // taken off the connection, not yet read
    std::string m_identity;
};

} // namespace

std::unique_ptr<SerialLine> OpenNetworkLine(const std::string& portName, LineSpeed speed,
                                            std::string& reason) {
    auto line = std::make_unique<NetworkSerialLine>();
    if (!line->Open(portName, speed, reason))
        return nullptr;
    return line;
}

} // namespace hq5n::dialog
