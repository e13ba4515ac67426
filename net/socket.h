#pragma once

#include "protocol/result.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace hq5n::net {

// One TCP connection, non-blocking, over the platform's sockets. Every wait has a bound.
class Socket {
  public:
#ifdef _WIN32
    using Handle = std::uintptr_t; // SOCKET
    static constexpr Handle kNoSocket = ~Handle{0};
#else
    using Handle = int;
    static constexpr Handle kNoSocket = -1;
#endif

    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to `host`:`port` within `timeout`, trying each address the name resolves to. On
    // failure the socket stays closed and the failure says why, for the operator in UTF-8.
    protocol::Status Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
    bool IsOpen() const;
    void Close();
    // The connection, handed to whoever closes it.
    Handle Release();
    // The connected peer's address and port, as numbers, whatever name reached it; every
    // loopback address is "loopback", as one server listening on them all answers on each.
    const std::string& PeerName() const { return m_peer; }

    // Waits up to `timeoutMs` for something to read (data, or the end of the connection).
    bool WaitReadable(int timeoutMs);
    // Up to `maximum` bytes: their count, 0 when none are waiting, -1 when the connection has ended
    // or failed.
    int Receive(std::uint8_t* buffer, int maximum);
    // All of `length` bytes within `timeout`, or false; what was sent of them stays sent.
    bool SendAll(const std::uint8_t* data, int length, std::chrono::milliseconds timeout);
    // True when the peer has closed or reset the connection; reads nothing away.
    bool Ended();

  private:
    Handle m_handle = kNoSocket;
    std::string m_peer;
};

} // namespace hq5n::net
