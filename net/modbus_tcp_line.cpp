#include "net/modbus_tcp_line.h"

#include "protocol/mbap_frame.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace hq5n::net {

using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;

// As for a serial device server: a gateway on the plant's network answers in milliseconds.
constexpr auto kConnectTimeout = 3s;
constexpr int kFlushRounds = 64;

} // namespace

Status ModbusTcpLine::Open(const NetworkAddress& address) {
    Close();
    m_address = address;
    if (const Status connected = m_socket.Connect(address.host, address.port, kConnectTimeout); !connected)
        return connected;
    m_identity = "modbus-tcp://" + m_socket.PeerName();
    FlushInput();
    return Done{};
}

void ModbusTcpLine::Close() {
    m_socket.Close();
    m_ended = false;
    m_unit.reset();
    m_pending.clear();
}

bool ModbusTcpLine::CloseIfGone() {
    if (!m_socket.IsOpen())
        return true;
    if (!m_ended && !m_socket.Ended())
        return false;
    Close();
    return true;
}

bool ModbusTcpLine::Receive() {
    std::array<std::uint8_t, kMbapHeaderSize + kMaxPdu> raw{};
    const int got = m_socket.Receive(raw.data(), static_cast<int>(raw.size()));
    if (got < 0) {
        m_ended = true;
        return false;
    }
    m_pending.insert(m_pending.end(), raw.begin(), raw.begin() + got);
    return true;
}

bool ModbusTcpLine::Deliver(LineBytes& bytes) {
    bool delivered = false;
    for (;;) {
        const MbapFrame frame = ReadMbap(m_pending);
        if (frame.kind == MbapFrame::Kind::Partial)
            return delivered;
        if (frame.kind == MbapFrame::Kind::Broken) {
            // What follows has no frame boundary to be found by: the connection is given up, as a
            // serial server's that broke off a frame.
            m_ended = true;
            return delivered;
        }
        // The unit is the gateway's word for who answered, judged above as a serial reply's
        // address is.
        if (m_unit && frame.transaction == m_transaction) {
            const std::vector<std::uint8_t> rtu = RtuFromMbap(frame.unit, frame.pdu);
            const std::size_t room = bytes.data.size() - bytes.size;
            const std::size_t taken = std::min(room, rtu.size());
            std::copy_n(rtu.begin(), taken, bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size));
            bytes.size += taken;
            delivered = delivered || taken > 0;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(frame.size));
    }
}

LineInput ModbusTcpLine::Take(LineBytes& bytes, int timeoutMs) {
    if (m_ended)
        return LineInput::Gone;
    if (bytes.Full())
        return LineInput::None;
    if (Deliver(bytes))
        return LineInput::Some;
    if (!m_socket.WaitReadable(timeoutMs))
        return LineInput::None;
    const bool open = Receive();
    const bool delivered = Deliver(bytes);
    if (delivered)
        return LineInput::Some;
    return open && !m_ended ? LineInput::None : LineInput::Gone;
}

bool ModbusTcpLine::WriteFrame(std::span<const std::uint8_t> frame) {
    if (m_ended || frame.size() < 4)
        return false;
    ++m_transaction;
    m_unit = frame[0];
    const std::vector<std::uint8_t> request = MbapFromRtu(m_transaction, frame);
    if (m_socket.SendAll(request.data(), static_cast<int>(request.size()), kWriteTimeout))
        return true;
    m_ended = true;
    return false;
}

void ModbusTcpLine::FlushInput() {
    // Nothing queued can answer a request not yet made, each having a transaction of its own; a
    // gateway that floods the connection does not hold us in a loop.
    for (int round = 0; round < kFlushRounds && !m_ended && m_socket.WaitReadable(0) && Receive(); ++round) {
        LineBytes none;
        none.size = none.data.size();
        Deliver(none);
    }
}

} // namespace hq5n::net
