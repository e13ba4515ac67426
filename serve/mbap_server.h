#pragma once

#include "net/listen_address.h"
#include "net/socket.h"
#include "protocol/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hq5n::serve {

// The Modbus TCP clients of one listening socket. What they ask is taken in whole frames and handed
// out in turn, one request of each client that has one, so that no client waits for more than one
// request of every other. Each client is bounded: its queue, the answers it has not read, its
// silence; a client that breaks Modbus TCP's framing is closed, and the others served on.
class MbapServer {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t connections = 32;
        std::size_t queue = 8; // requests waiting of one client; beyond them it is answered busy
        std::chrono::milliseconds idle{60000}; // a client silent this long is closed
    };

    struct Request {
        std::uint64_t client = 0;
        std::uint16_t transaction = 0;
        std::uint8_t unit = 0;
        std::vector<std::uint8_t> pdu;
    };

    // What each client's address asked and was answered, over the whole run.
    struct Tally {
        int connections = 0;
        int requests = 0;
        int busy = 0;   // answered busy: its queue was full
        int closed = 0; // closed for a broken frame, answers left unread, or silence
    };

    static protocol::Result<std::unique_ptr<MbapServer>> Listen(const net::ListenAddress& address,
                                                                Limits limits);
    ~MbapServer();
    MbapServer(const MbapServer&) = delete;
    MbapServer& operator=(const MbapServer&) = delete;

    // "ADDR:PORT" as it listens, the port the system picked included.
    const std::string& Address() const { return m_address; }

    // Accepts who connects and takes in what clients sent, answers written out as far as they go;
    // waits until `until` while no request is queued, or `stop` says so.
    void Poll(Clock::time_point until, const std::function<bool()>& stop);
    // Clients with a request queued.
    std::size_t Waiting() const;
    // The next request in turn: of the first client after the one served last that has one.
    std::optional<Request> Next();
    // Answers `request` with `pdu`, if its client is still there.
    void Answer(const Request& request, std::span<const std::uint8_t> pdu);

    const std::map<std::string, Tally>& Tallies() const { return m_tallies; }

  private:
    using Handle = net::Socket::Handle;

    struct Client {
        Handle socket = net::Socket::kNoSocket;
        std::uint64_t id = 0;
        std::string peer; // its address, without the port: the tally's key
        std::vector<std::uint8_t> in;
        std::deque<Request> queue;
        std::vector<std::uint8_t> out;
        Clock::time_point heard;
    };

    MbapServer(Handle socket, std::string address, Limits limits);
    void Accept();
    // False when the client is to be closed.
    bool Receive(Client& client);
    bool Send(Client& client);
    void Close(std::size_t index);

    Handle m_socket;
    std::string m_address;
    Limits m_limits;
    std::vector<Client> m_clients;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_lastServed = 0;
    std::map<std::string, Tally> m_tallies;
};

} // namespace hq5n::serve
