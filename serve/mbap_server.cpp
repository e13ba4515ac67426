/*
 * Serves Modbus TCP clients over the net::system socket calls. Poll waits on the sockets, accepts
 * newcomers and cuts received bytes into requests, which wait in a queue per client. The caller
 * then takes one with Next and hands the reply to Answer, which frames it and sends what the
 * socket takes; the rest stays in the client's buffer for a later Poll. Nothing is locked, so
 * calls must come from one thread at a time.
 */
#include "serve/mbap_server.h"

#include "language/translation.h"
#include "net/socket_system.h"
#include "protocol/framing.h"
#include "protocol/mbap_request.h"
#include "protocol/modbus_codes.h"

#include <algorithm>
#include <array>

namespace hq5n::serve {

using namespace hq5n::protocol;
namespace system = hq5n::net::system;

namespace {

// Answers a client leaves unread past this are a client that does not read: it is closed, not
// given memory without end.
constexpr std::size_t kMostUnread = 64 * 1024;
// How long one wait lasts at most, so that a stop request is seen soon.
constexpr std::chrono::milliseconds kLongestWait{200};

} // namespace

Result<std::unique_ptr<MbapServer>> MbapServer::Listen(const net::ListenAddress& address, Limits limits) {
    const Result<system::Listening> listening = system::ListenOn(address);
    if (!listening)
        return Failure{listening.Error().kind,
                       language::Tr("cannot serve Modbus TCP at {1}: {2}",
                                    {address.Named(address.port), listening.Reason()})};
    // The private constructor is out of reach of std::make_unique. The name carries the port the
    // socket really got, which matters when port 0 was asked for.
    return std::unique_ptr<MbapServer>(
        new MbapServer(listening->socket, address.Named(listening->port), limits));
}

MbapServer::MbapServer(Handle socket, std::string address, Limits limits)
    : m_socket(socket)
    , m_address(std::move(address))
    , m_limits(limits) {}

// Closes clients from the back, so that no erase has to move another client.
MbapServer::~MbapServer() {
    while (!m_clients.empty())
        Close(m_clients.size() - 1);
    system::Close(m_socket);
}

// Runs until AcceptFrom has nothing more to give, so one wake-up takes in a whole burst of
// connections.
void MbapServer::Accept() {
    for (;;) {
        std::optional<system::Accepted> accepted = system::AcceptFrom(m_socket);
        if (!accepted)
            return;
        // Beyond the limit a client is closed at once: left in the backlog it would wait unanswered.
        if (m_clients.size() >= m_limits.connections) {
            system::Close(accepted->socket);
            continue;
        }
        Client client;
        client.socket = accepted->socket;
        client.id = m_nextId++;
        client.peer = std::move(accepted->peer);
        client.heard = Clock::now();
        // Counted before the move below, after which client.peer can no longer be relied on as the
        // key. Two connections from one address share a tally.
        ++m_tallies[client.peer].connections;
        m_clients.push_back(std::move(client));
    }
}

// Reads until the socket would block. An end of stream or an error returns false, and the client's
// queued requests go with it.
bool MbapServer::Receive(Client& client) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const int got =
            system::ReceiveSome(client.socket, buffer.data(), static_cast<int>(buffer.size()), false);
        if (got == 0 || got == system::kFailed)
            return false;
        if (got == system::kWouldBlock)
            return true;
        // Part of a frame counts as a sign of life too, and puts off the idle limit.
        client.heard = Clock::now();
        client.in.insert(client.in.end(), buffer.begin(), buffer.begin() + got);
        Tally& tally = m_tallies[client.peer];
        const bool framed = TakeRequests(client.in, [&](const FramedRequest& request) {
            ++tally.requests;
            if (client.queue.size() < m_limits.queue) {
                client.queue.push_back(
                    {client.id, request.transaction, request.unit, {request.pdu.begin(), request.pdu.end()}});
                return;
            }
            // The busy answer skips the queue and may overtake answers to earlier requests; the
            // transaction number tells the client which request it belongs to.
            ++tally.busy;
            const std::vector<std::uint8_t> busy =
                Framed(Framing::ModbusTcp, request.transaction, request.unit,
                       ExceptionPdu(request.pdu[0], kDeviceBusy));
            client.out.insert(client.out.end(), busy.begin(), busy.end());
        });
        if (!framed) {
            ++tally.closed;
            return false;
        }
    }
}

// Writes until the buffer is empty or the socket would block. A partial write drops just the bytes
// that went out, so the next call carries on in mid-frame.
bool MbapServer::Send(Client& client) {
    while (!client.out.empty()) {
        const int sent =
            system::SendSome(client.socket, client.out.data(), static_cast<int>(client.out.size()));
        if (sent == system::kWouldBlock)
            break;
        if (sent == system::kFailed)
            return false;
        client.out.erase(client.out.begin(), client.out.begin() + sent);
    }
    // Measured after sending, so a large answer that the socket takes at once does not count.
    // Exactly 65536 bytes left over is still allowed.
    if (client.out.size() > kMostUnread) {
        ++m_tallies[client.peer].closed;
        return false;
    }
    return true;
}

// Shifts the clients behind `index` down by one and invalidates references to them, so callers
// must not touch the client afterwards. The order of ids is kept.
void MbapServer::Close(std::size_t index) {
    system::Close(m_clients[index].socket);
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
}

void MbapServer::Poll(Clock::time_point until, const std::function<bool()>& stop) {
    for (;;) {
        // Entry 0 is the listening socket and entry i belongs to m_clients[i - 1]. Accept appends
        // at the end, so this pairing holds through the round.
        std::vector<system::Watch> watched{{m_socket}};
        for (const Client& client : m_clients)
            watched.push_back({client.socket, !client.out.empty()});
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and spin until the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        // With a request already queued the sockets are just looked at, without waiting. A
        // deadline in the past clamps to 0.
        const int timeout = Waiting() > 0 ? 0 : static_cast<int>(std::clamp(left, {}, kLongestWait).count());
        system::WaitForAny(watched, timeout);
        if (watched[0].readable)
            Accept();
        // Clients accepted just now are looked at in the next round; the others by their index, from
        // the back, so that closing one moves none still to be looked at.
        for (std::size_t i = watched.size() - 1; i >= 1; --i) {
            Client& client = m_clients[i - 1];
            bool keep = true;
            if (watched[i].readable)
                keep = Receive(client);
            if (keep)
                keep = Send(client);
            // A client with a request queued or an answer unsent is not idle, however long it has
            // been silent.
            if (keep && client.queue.empty() && client.out.empty() &&
                Clock::now() - client.heard > m_limits.idle) {
                ++m_tallies[client.peer].closed;
                keep = false;
            }
            if (!keep)
                Close(i - 1);
        }
        if (Waiting() > 0 || Clock::now() >= until || stop())
            return;
    }
}

// Counts clients, not requests: one client with five queued counts as 1.
std::size_t MbapServer::Waiting() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(m_clients, [](const Client& client) { return !client.queue.empty(); }));
}

std::optional<MbapServer::Request> MbapServer::Next() {
    // The first client after the one served last, round the list.
    const auto after = std::ranges::find_if(m_clients, [&](const Client& c) { return c.id > m_lastServed; });
    // m_clients is in rising id order, as ids grow and newcomers go at the end. With ids 3, 5, 9
    // and 5 served last, start is 2 and the search goes 9, 3, 5. If no id is greater, start equals
    // the size and the modulo wraps it to 0.
    const auto start = static_cast<std::size_t>(after - m_clients.begin());
    for (std::size_t n = 0; n < m_clients.size(); ++n) {
        Client& client = m_clients[(start + n) % m_clients.size()];
        if (client.queue.empty())
            continue;
        Request request = std::move(client.queue.front());
        client.queue.pop_front();
        m_lastServed = client.id;
        return request;
    }
    return std::nullopt;
}

void MbapServer::Answer(const Request& request, std::span<const std::uint8_t> pdu) {
    // Looked up by id, since the client may have been closed or moved to another index since Next;
    // ids are not reused, so a newcomer cannot get its answer.
    const auto client = std::ranges::find(m_clients, request.client, &Client::id);
    if (client == m_clients.end())
        return;
    const std::vector<std::uint8_t> frame =
        Framed(Framing::ModbusTcp, request.transaction, request.unit, pdu);
    client->out.insert(client->out.end(), frame.begin(), frame.end());
    if (!Send(*client))
        Close(static_cast<std::size_t>(client - m_clients.begin()));
}

} // namespace hq5n::serve
