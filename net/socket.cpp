/*
 * Keeps one TCP connection on top of the platform calls in the system namespace, and turns socket
 * addresses into text and back. Connect resolves the name, gives its addresses to
 * system::ConnectTo under one deadline, and keeps the first socket that connects along with its
 * numeric name. From then on m_handle alone says whether there is a connection. Receive, SendAll
 * and Ended report a broken connection but leave it open, so the caller still has to call Close.
 */
#include "net/socket.h"

#include "net/socket_system.h"

#include <array>
#include <string>
#include <utility>

namespace hq5n::net {

using system::Clock;
using system::MillisecondsLeft;

namespace {

std::string NumericName(const addrinfo& address) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> port{};
    if (getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), host.data(),
                    static_cast<socklen_t>(host.size()), port.data(), static_cast<socklen_t>(port.size()),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    std::string name = host.data();
    if (name.starts_with("::ffff:") && name.find('.') != std::string::npos)
        name.erase(0, 7);
    if (name == "::1" || name.starts_with("127."))
        name = "loopback";
    else if (name.find(':') != std::string::npos)
        name = '[' + name + ']';
    return name + ':' + port.data();
}

} // namespace

namespace system {

// The length is that of the family's own structure, not of the whole storage, because it is what
// bind is given. Fields not set here stay zero from the storage's initializer.
SocketAddress SocketAddressOf(const ListenAddress& address) {
    SocketAddress local;
    if (address.Ipv6()) {
        auto& six = reinterpret_cast<sockaddr_in6&>(local.storage);
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(address.port);
        inet_pton(AF_INET6, address.host.c_str(), &six.sin6_addr);
        local.length = sizeof six;
    } else {
        auto& four = reinterpret_cast<sockaddr_in&>(local.storage);
        four.sin_family = AF_INET;
        four.sin_port = htons(address.port);
        inet_pton(AF_INET, address.host.c_str(), &four.sin_addr);
        local.length = sizeof four;
    }
    return local;
}

std::uint16_t PortOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

std::string NumericHost(const sockaddr* address, int length) {
    std::array<char, NI_MAXHOST> host{};
    if (getnameinfo(address, static_cast<socklen_t>(length), host.data(), static_cast<socklen_t>(host.size()),
                    nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    const std::string name = host.data();
    return name.find(':') != std::string::npos ? '[' + name + ']' : name;
}

} // namespace system

protocol::Status Socket::Connect(const std::string& host, std::uint16_t port,
                                 std::chrono::milliseconds timeout) {
    Close();
    if (const int error = system::Start(); error != 0)
        return protocol::Failure{protocol::FailureKind::System,
                                 ConnectFailureReason(host, port, ConnectFailure::Other, error)};
    // The clock starts before the lookup, so time spent resolving is taken from connecting: of 3
    // s, a lookup of 1 s leaves 2 s for all the addresses together.
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        return protocol::Failure{protocol::FailureKind::Missing,
                                 ConnectFailureReason(host, port, ConnectFailure::UnknownHost, error)};
    // Each address the name has, in the resolver's order, within the one deadline.
    int error = system::TimedOut();
    // A failed attempt puts kNoSocket back in m_handle and the loop goes on; if none connects, the
    // error of the last address tried is the one reported.
    for (const addrinfo* address = found; address && !IsOpen(); address = address->ai_next) {
        const system::Attempt attempt = system::ConnectTo(*address, deadline);
        m_handle = attempt.socket;
        error = attempt.error;
        if (IsOpen())
            m_peer = NumericName(*address);
    }
    freeaddrinfo(found);
    if (IsOpen())
        return protocol::Done{};
    return protocol::Failure{protocol::FailureKind::Unreached,
                             ConnectFailureReason(host, port, system::Meaning(error), error)};
}

bool Socket::IsOpen() const { return m_handle != kNoSocket; }

// Afterwards IsOpen is false and the destructor closes nothing: the handle is the caller's to
// close.
Socket::Handle Socket::Release() {
    m_peer.clear();
    return std::exchange(m_handle, kNoSocket);
}

void Socket::Close() {
    if (IsOpen())
        system::Close(m_handle);
    // Forgetting the handle makes a second Close do nothing; the system may by then have given the
    // same number to another socket.
    m_handle = kNoSocket;
    m_peer.clear();
}

bool Socket::WaitReadable(int timeoutMs) { return system::Wait(m_handle, false, timeoutMs) > 0; }

// The meaning of 0 changes here: from ReceiveSome it is the peer's close, which becomes -1, while
// kWouldBlock becomes 0. `maximum` must be above 0, as a receive of no bytes also returns 0 and
// would read as the end.
int Socket::Receive(std::uint8_t* buffer, int maximum) {
    const int got = system::ReceiveSome(m_handle, buffer, maximum, false);
    if (got > 0)
        return got;
    return got == system::kWouldBlock ? 0 : -1;
}

bool Socket::SendAll(const std::uint8_t* data, int length, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int sent = 0;
    while (sent < length) {
        const int n = system::SendSome(m_handle, data + sent, length - sent);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == system::kFailed)
            return false;
        // The send buffer is full: wait for room, but only for what is left of the one deadline.
        // If 5 of 8 bytes went out, the next round sends the 3 from data + 5.
        const int left = MillisecondsLeft(deadline);
        if (left <= 0 || system::Wait(m_handle, true, left) <= 0)
            return false;
    }
    return true;
}

// Peeks at one byte without waiting. Unread data ahead of an orderly close hides it, so this stays
// false until Receive has taken that data.
bool Socket::Ended() {
    if (system::Wait(m_handle, false, 0) <= 0)
        return false;
    std::uint8_t byte = 0;
    const int got = system::ReceiveSome(m_handle, &byte, 1, true);
    return got == 0 || got == system::kFailed;
}

} // namespace hq5n::net
