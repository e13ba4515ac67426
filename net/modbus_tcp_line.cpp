#include "net/modbus_tcp_line.h"

#include "protocol/framing.h"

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
    std::size_t used = 0;
    for (;;) {
        const FrameFront frame = FrontFrame(Framing::ModbusTcp, std::span(m_pending).subspan(used));
        if (frame.state == FrameFront::State::Foreign) {
            // What follows has no frame boundary to be found by: the connection is given up, as a
            // serial server's that broke off a frame.
            m_ended = true;
            break;
        }
        if (frame.state != FrameFront::State::Whole || bytes.data.size() - bytes.size < frame.size)
            break;
        std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(used), frame.size,
                    bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size));
        bytes.size += frame.size;
        used += frame.size;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    return used > 0;
}

LineInput ModbusTcpLine::Take(LineBytes& bytes, int timeoutMs) {
    if (m_ended)
        return LineInput::Gone;
    if (bytes.Full())
        return LineInput::None;
    if (Deliver(bytes))
        return LineInput::Some;
    // A whole frame waits for room: the rest waits in the driver, as a serial line's does.
    if (m_pending.size() >= kMbapHeaderSize + kMaxPdu)
        return LineInput::None;
    if (!m_socket.WaitReadable(timeoutMs))
        return LineInput::None;
    const bool open = Receive();
    const bool delivered = Deliver(bytes);
    if (delivered)
        return LineInput::Some;
    return open && !m_ended ? LineInput::None : LineInput::Gone;
}

bool ModbusTcpLine::WriteFrame(std::span<const std::uint8_t> frame) {
    if (m_ended)
        return false;
    if (m_socket.SendAll(frame.data(), static_cast<int>(frame.size()), kWriteTimeout))
        return true;
    m_ended = true;
    return false;
}

void ModbusTcpLine::FlushInput() {
    // Whole frames go, a frame under way stays to be read to its end; a gateway that floods the
    // connection does not hold us in a loop.
    for (int round = 0; round < kFlushRounds && !m_ended && m_socket.WaitReadable(0) && Receive(); ++round) {
        LineBytes none;
        while (Deliver(none))
            none.Clear();
    }
}

} // namespace hq5n::net
