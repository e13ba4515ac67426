#include "net/network_line.h"

#include "language/translation.h"
#include "net/modbus_tcp_line.h"
#include "protocol/time_left.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace hq5n::net {

using namespace hq5n::protocol;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server on the plant's network answers a connection in milliseconds; one that has not in three
// seconds is not there, and the operator should hear so before the window's patience runs out.
constexpr auto kConnectTimeout = 3s;
// How long a server may take to confirm the remote port's settings.
constexpr auto kSettingTimeout = 2s;
// What one flush may throw away: a server that floods the connection does not hold us in a loop.
constexpr int kFlushRounds = 64;
// A server that cannot serve its port says why, in words on the connection, and closes it (ser2net:
// "Device open failure: …", or that the port is in use). It says so at once or not at all: a
// server that is silent this long, or speaks and stays, is serving.
constexpr auto kRefusalWait = 30ms;
// The most of a server's words an operator is shown.
constexpr std::size_t kWordsShown = 200;

// What came, if it reads as words: printable text, line ends as blanks. Never a frame's bytes.
std::string ServerWords(std::span<const std::uint8_t> bytes) {
    std::string words;
    std::size_t printable = 0;
    for (const std::uint8_t byte : bytes) {
        const bool blank = byte == '\r' || byte == '\n' || byte == '\t' || byte == ' ';
        printable += blank || (byte > 0x20 && byte < 0x7F) ? 1 : 0;
        if (blank && !words.empty() && words.back() != ' ')
            words.push_back(' ');
        else if (byte > 0x20 && byte < 0x7F && words.size() < kWordsShown)
            words.push_back(static_cast<char>(byte));
    }
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return printable == bytes.size() && words.size() >= 4 ? words : std::string();
}

// Why a server that ended the connection at once did, in its own words where it gave some.
std::string ClosedText(const std::string& server, std::span<const std::uint8_t> said) {
    const std::string words = ServerWords(said);
    if (words.empty())
        return language::Tr("{1} 断开了连接。", {server});
    return language::Tr(
        "{1} 无法提供其串口,断开了连接,它说:“{2}”。请检查服务器上的串口设备是否存在、是否被其他程序占用。",
        {server, words});
}

} // namespace

Status NetworkLine::Open(const NetworkAddress& address, LineSpeed speed) {
    Close();
    m_address = address;
    if (const Status connected = m_socket.Connect(m_address.host, m_address.port, kConnectTimeout);
        !connected)
        return connected;
    // By the address reached, not the name typed: tcp://localhost:P and tcp://127.0.0.1:P are one
    // server, whose records of owed requests every spelling must find.
    m_identity = (address.mode == NetworkAddress::Mode::Raw ? "tcp://" : "rfc2217://") + m_socket.PeerName();
    if (m_address.mode == NetworkAddress::Mode::Rfc2217)
        m_telnet.emplace();
    // Heard out before anything is sent: a server that closes with our bytes unread resets the
    // connection, and the reset can take its words with it.
    if (const Status heard = NotRefused(); !heard) {
        Close();
        return heard;
    }
    if (const Status set = m_telnet ? SetRemoteSpeed(speed) : Status(Done{}); !set) {
        Close();
        return set;
    }
    m_spacing = FrameSpacing(speed);
    FlushInput();
    return Done{};
}

Status NetworkLine::SetRemoteSpeed(LineSpeed speed) {
    const std::string server = ServerName();
    const std::vector<std::uint8_t> opening = ComPortOpening(speed);
    if (!m_socket.SendAll(opening.data(), static_cast<int>(opening.size()), kWriteTimeout))
        return Failure{FailureKind::Unreached, ClosedText(server, {})};
    const auto deadline = Clock::now() + kSettingTimeout;
    const auto wanted = static_cast<std::uint32_t>(BitsPerSecond(speed));
    // Whatever the remote port received before it was set is no reply; the first of it is kept,
    // as the server's words if it then closes.
    LineBytes said;
    LineBytes discarded;
    while (!m_telnet->ConfirmedSpeed() && !m_telnet->ComPortRefused() && Clock::now() < deadline) {
        if (!m_socket.WaitReadable(MillisecondsLeft(deadline)))
            continue;
        discarded.size = 0;
        const LineInput input = Receive(said.Full() ? discarded : said);
        if (input == LineInput::Gone)
            return Failure{FailureKind::Unreached,
                           ClosedText(server, std::span(said.data.data(), said.size))};
    }
    if (m_telnet->ComPortRefused())
        return Failure{
            FailureKind::Invalid,
            language::Tr("{1} 不支持 RFC 2217 串口控制,无法设置波特率;请改用 tcp:// 并在服务器上设置波特率。",
                         {server})};
    if (!m_telnet->ConfirmedSpeed())
        return Failure{
            FailureKind::Invalid,
            language::Tr("{1} 没有确认波特率设置;请检查该端口是否工作在 telnet (RFC 2217) 模式。", {server})};
    if (*m_telnet->ConfirmedSpeed() != wanted)
        return Failure{
            FailureKind::Invalid,
            language::Tr("{1} 把波特率设为了 {2} 而不是 {3}。",
                         {server, std::to_string(*m_telnet->ConfirmedSpeed()), std::to_string(wanted)})};
    return Done{};
}

std::string NetworkLine::ServerName() const {
    return language::Tr("串口服务器 {1}", {HostAndPort(m_address.host, m_address.port)});
}

Status NetworkLine::NotRefused() {
    LineBytes said;
    auto until = Clock::now() + kRefusalWait;
    bool heard = false;
    while (!said.Full()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || !m_socket.WaitReadable(static_cast<int>(left.count())))
            break;
        if (Receive(said) == LineInput::Gone)
            break;
        // Words are followed by the close straight away: wait that long again for it.
        if (!std::exchange(heard, true))
            until = Clock::now() + kRefusalWait;
    }
    // A refusal is a line of words; a server that sends more is serving, whatever it does next.
    if (said.Full() || (!m_ended && !m_socket.Ended()))
        return Done{};
    return Failure{FailureKind::Unreached, ClosedText(ServerName(), std::span(said.data.data(), said.size))};
}

void NetworkLine::Close() {
    m_socket.Close();
    m_telnet.reset();
    m_ended = false;
}

bool NetworkLine::CloseIfGone() {
    if (!m_socket.IsOpen())
        return true;
    if (!m_ended && !m_socket.Ended())
        return false;
    Close();
    return true;
}

LineInput NetworkLine::Receive(LineBytes& bytes) {
    std::array<std::uint8_t, kInputLimit> raw{};
    const int room = static_cast<int>(bytes.data.size() - bytes.size);
    if (room == 0)
        return LineInput::None;
    const int got = m_socket.Receive(raw.data(), room);
    if (got < 0) {
        m_ended = true;
        return LineInput::Gone;
    }
    const std::span<const std::uint8_t> received(raw.data(), static_cast<std::size_t>(got));
    const std::size_t before = bytes.size;
    if (!m_telnet) {
        std::copy(received.begin(), received.end(),
                  bytes.data.begin() + static_cast<std::ptrdiff_t>(bytes.size));
        bytes.size += received.size();
    } else {
        m_telnet->Take(received, bytes);
        const std::vector<std::uint8_t> answers = m_telnet->TakeAnswers();
        if (!answers.empty() &&
            !m_socket.SendAll(answers.data(), static_cast<int>(answers.size()), kWriteTimeout))
            m_ended = true;
    }
    if (bytes.size == before)
        return LineInput::None;
    if (m_spacing.Received(Clock::now()))
        bytes.frameStarts.Add(before);
    return LineInput::Some;
}

LineInput NetworkLine::Take(LineBytes& bytes, int timeoutMs) {
    if (m_ended)
        return LineInput::Gone;
    if (bytes.Full() || !m_socket.WaitReadable(timeoutMs))
        return LineInput::None;
    return Receive(bytes);
}

bool NetworkLine::WriteFrame(std::span<const std::uint8_t> frame) {
    if (m_ended)
        return false;
    std::this_thread::sleep_until(m_spacing.ClearAt());
    m_spacing.Sent(frame.size(), Clock::now());
    bool sent = false;
    if (m_telnet) {
        std::vector<std::uint8_t> escaped;
        AppendEscaped(escaped, frame);
        sent = m_socket.SendAll(escaped.data(), static_cast<int>(escaped.size()), kWriteTimeout);
    } else {
        sent = m_socket.SendAll(frame.data(), static_cast<int>(frame.size()), kWriteTimeout);
    }
    if (sent)
        return true;
    m_ended = true;
    return false;
}

void NetworkLine::FlushInput() {
    LineBytes discarded;
    for (int round = 0; round < kFlushRounds && !m_ended && m_socket.WaitReadable(0); ++round) {
        discarded.size = 0;
        if (Receive(discarded) == LineInput::None && !m_telnet)
            break; // the socket said readable and held nothing: nothing more is there
    }
}

line::Opener PortOpener(line::Opener openDevice) {
    return
        [openDevice = std::move(openDevice)](const std::string& portName, LineSpeed speed) -> line::Opened {
            if (!IsNetworkPortName(portName))
                return openDevice(portName, speed);
            const std::optional<NetworkAddress> address = ParseNetworkAddress(portName);
            if (!address)
                return Failure{FailureKind::Invalid, language::Tr(kNetworkAddressForm)};
            if (address->mode == NetworkAddress::Mode::ModbusTcp) {
                auto gateway = std::make_unique<ModbusTcpLine>();
                if (const Status opened = gateway->Open(*address); !opened)
                    return opened.Error();
                return gateway;
            }
            auto line = std::make_unique<NetworkLine>();
            if (const Status opened = line->Open(*address, speed); !opened)
                return opened.Error();
            return line;
        };
}

} // namespace hq5n::net
