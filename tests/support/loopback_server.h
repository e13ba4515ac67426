#pragma once

// A TCP server on the loopback address for tests of the network line, on a port the system picks:
// each connection is handed to a script on a thread of its own. Plain sockets, so that the same
// tests run on Windows (under Wine) and Linux.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using LoopbackSocket = SOCKET;
inline void CloseLoopbackSocket(SOCKET s) { closesocket(s); }
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using LoopbackSocket = int;
inline void CloseLoopbackSocket(int s) { ::close(s); }
#endif

// One accepted connection, blocking, with a bound on every read.
class LoopbackConnection {
  public:
    explicit LoopbackConnection(LoopbackSocket socket)
        : m_socket(socket) {}

    // Up to `maximum` bytes that come within `timeoutMs`; empty when none did or the client left.
    std::vector<std::uint8_t> Receive(int timeoutMs, std::size_t maximum = 4096) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(m_socket, &ready);
        timeval wait = {timeoutMs / 1000, timeoutMs % 1000 * 1000};
        std::vector<std::uint8_t> bytes(maximum);
        if (select(static_cast<int>(m_socket) + 1, &ready, nullptr, nullptr, &wait) <= 0)
            return {};
        const int got = recv(m_socket, reinterpret_cast<char*>(bytes.data()), static_cast<int>(maximum), 0);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
    // Bytes until `count` have come or `timeoutMs` has passed without more.
    std::vector<std::uint8_t> ReceiveAtLeast(std::size_t count, int timeoutMs) {
        std::vector<std::uint8_t> all;
        while (all.size() < count) {
            const std::vector<std::uint8_t> more = Receive(timeoutMs);
            if (more.empty())
                break;
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }
    // False once the client has left; a client that leaves mid-send never ends the test program.
    bool Send(const std::vector<std::uint8_t>& bytes) {
#ifdef _WIN32
        constexpr int flags = 0;
#else
        constexpr int flags = MSG_NOSIGNAL;
#endif
        return send(m_socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                    flags) == static_cast<int>(bytes.size());
    }
    // Ends the connection with a reset rather than an orderly close.
    void Reset() {
        linger abort = {1, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    }

  private:
    LoopbackSocket m_socket;
};

class LoopbackServer {
  public:
    using Script = std::function<void(LoopbackConnection&)>;

    // Serves `connections` connections one after the other, each with `script`, then stops.
    explicit LoopbackServer(Script script, int connections = 1)
        : m_script(std::move(script)) {
#ifdef _WIN32
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                const LoopbackSocket client = accept(m_listener, nullptr, nullptr);
                if (m_stopping)
                    break;
                LoopbackConnection connection(client);
                m_script(connection);
                CloseLoopbackSocket(client);
            }
        });
    }
    ~LoopbackServer() {
        m_stopping = true;
        // An accept still waiting is woken by a connection of our own.
        LoopbackSocket wake = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_thread.join();
        CloseLoopbackSocket(wake);
        CloseLoopbackSocket(m_listener);
    }

    std::uint16_t Port() const { return m_port; }
    std::string Address(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port);
    }

  private:
    Script m_script;
    LoopbackSocket m_listener;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
