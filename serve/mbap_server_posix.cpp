/*
 * Serves Modbus TCP clients on non-blocking IPv4 sockets, with poll as the one place that waits.
 * Poll accepts connections, reads what came and queues it as requests per client; Next hands these
 * out in turn, and Answer frames the reply and sends it to the client that asked. Bytes the kernel
 * does not take stay in the client's buffer until poll reports room. The state is shared without
 * locks, so calls must come from one thread at a time.
 */
#include "serve/mbap_server.h"

#include "protocol/mbap_frame.h"
#include "protocol/mbap_request.h"
#include "protocol/modbus_codes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace hq5n::serve {

using namespace hq5n::protocol;

namespace {

// Answers a client leaves unread past this are a client that does not read: it is closed, not
// given memory without end.
constexpr std::size_t kMostUnread = 64 * 1024;
// How long one wait lasts at most, so that a stop request is seen soon.
constexpr std::chrono::milliseconds kLongestWait{200};

// Leaves the port out, so that all connections of one host fall under the same tally key.
std::string PeerOf(const sockaddr_in& peer) {
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size());
    return text.data();
}

} // namespace

Result<std::unique_ptr<MbapServer>> MbapServer::Listen(const net::ListenAddress& address, Limits limits) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(address.port);
    // inet_pton takes dotted numbers and resolves no names, so a host such as "localhost" is
    // refused here.
    if (inet_pton(AF_INET, address.host.c_str(), &local.sin_addr) != 1)
        return Failure{"cannot serve Modbus TCP at " + address.host + ": not an IPv4 address"};
    // Accept calls accept4 until it fails, so a blocking socket would hang the server once the
    // backlog is empty.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Failure{std::string("cannot serve Modbus TCP: ") + std::strerror(errno)};
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof local;
    // getsockname overwrites `local` with the bound address, so that a port of 0 becomes the one
    // the system picked, used in the name below.
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(socket, 64) != 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // Saved before close, which may change errno.
        const std::string why = std::strerror(errno);
        ::close(socket);
        return Failure{"cannot serve Modbus TCP at " + address.host + ":" + std::to_string(address.port) +
                       ": " + why};
    }
    return std::unique_ptr<MbapServer>(
        new MbapServer(socket, address.host + ":" + std::to_string(ntohs(local.sin_port)), limits));
}

MbapServer::MbapServer(int socket, std::string address, Limits limits)
    : m_socket(socket)
    , m_address(std::move(address))
    , m_limits(limits) {}

// Clients go from the back, so that no erase moves another one, then the listening socket.
MbapServer::~MbapServer() {
    while (!m_clients.empty())
        Close(m_clients.size() - 1);
    ::close(m_socket);
}

void MbapServer::Accept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Linux does not pass the listening socket's flags on to accepted ones, so they are asked
        // for again.
        const int socket =
            accept4(m_socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Normally EAGAIN, the backlog being empty; other errors end the round as well, and the
        // next Poll tries again.
        if (socket < 0)
            return;
        // Beyond the limit a client is closed at once: left in the backlog it would wait unanswered.
        if (m_clients.size() >= m_limits.connections) {
            ::close(socket);
            continue;
        }
        // Answers are small, and Nagle's algorithm could hold one back until the client
        // acknowledges the one before.
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Client client;
        client.socket = socket;
        client.id = m_nextId++;
        client.peer = PeerOf(peer);
        client.heard = Clock::now();
        // Has to come before the move below, which leaves client.peer unusable as a key.
        ++m_tallies[client.peer].connections;
        m_clients.push_back(std::move(client));
    }
}

// Reads until the kernel has no more. False on end of stream, a socket error or broken framing;
// just the last counts in the tally's `closed`.
bool MbapServer::Receive(Client& client) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const ssize_t got = recv(client.socket, buffer.data(), buffer.size(), 0);
        if (got == 0)
            return false;
        // None of these three means a lost connection. After an interrupted read, poll reports the
        // remaining bytes again.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.heard = Clock::now();
        client.in.insert(client.in.end(), buffer.begin(), buffer.begin() + got);
        // A reference into a std::map stays valid when other entries are added.
        Tally& tally = m_tallies[client.peer];
        const bool framed = TakeRequests(client.in, [&](const FramedRequest& request) {
            ++tally.requests;
            if (client.queue.size() < m_limits.queue) {
                client.queue.push_back(
                    {client.id, request.transaction, request.unit, {request.pdu.begin(), request.pdu.end()}});
                return;
            }
            // Answered at once from here, without the request reaching Next, so it can arrive
            // before the answers to requests queued earlier.
            ++tally.busy;
            const std::vector<std::uint8_t> busy =
                MbapFrameOf(request.transaction, request.unit, ExceptionPdu(request.pdu[0], kDeviceBusy));
            client.out.insert(client.out.end(), busy.begin(), busy.end());
        });
        if (!framed) {
            ++tally.closed;
            return false;
        }
    }
}

bool MbapServer::Send(Client& client) {
    while (!client.out.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and by default end the process; this way send fails with EPIPE.
        const ssize_t sent = send(client.socket, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            return false;
        }
        // send may take less than offered; what is left keeps its place at the front for the next
        // try.
        client.out.erase(client.out.begin(), client.out.begin() + sent);
    }
    // Judged on what remains after sending, so the size of a single answer does not matter if the
    // kernel takes it.
    if (client.out.size() > kMostUnread) {
        ++m_tallies[client.peer].closed;
        return false;
    }
    return true;
}

// Later clients move down one index and references to them go stale; their order by id, which Next
// relies on, stays.
void MbapServer::Close(std::size_t index) {
    ::close(m_clients[index].socket);
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
}

void MbapServer::Poll(Clock::time_point until, const std::function<bool()>& stop) {
    for (;;) {
        // Slot 0 is the listening socket, slot i the client at i - 1. POLLOUT is asked for just
        // while something is unsent: an idle socket is nearly always writable, and poll would
        // return at once each time.
        std::vector<pollfd> watched{{m_socket, POLLIN, 0}};
        for (const Client& client : m_clients)
            watched.push_back(
                {client.socket, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
        const auto now = Clock::now();
        // Rounded up, as 0.4 ms cut to 0 would make the loop spin until `until`.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const int timeout = Waiting() > 0 ? 0 : static_cast<int>(std::clamp(left, {}, kLongestWait).count());
        // An interrupted poll leaves revents at the zeros set above, so the round finds nothing
        // ready and goes on to ask `stop`.
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            return;
        if (watched[0].revents & POLLIN)
            Accept();
        // Clients accepted just now are looked at in the next round; the others by their index, from
        // the back, so that closing one moves none still to be looked at.
        for (std::size_t i = watched.size() - 1; i >= 1; --i) {
            Client& client = m_clients[i - 1];
            const short events = watched[i].revents;
            bool keep = true;
            // poll reports POLLHUP and POLLERR unasked; recv then yields the last bytes, the end
            // of stream or the error.
            if (events & (POLLIN | POLLHUP | POLLERR))
                keep = Receive(client);
            if (keep)
                keep = Send(client);
            // Silence counts just when nothing is queued or unsent, so a client waiting its turn
            // is not dropped for being quiet.
            if (keep && client.queue.empty() && client.out.empty() &&
                Clock::now() - client.heard > m_limits.idle) {
                ++m_tallies[client.peer].closed;
                keep = false;
            }
            if (!keep)
                Close(i - 1);
        }
        // Tested after the sockets were served, so even a call with `until` in the past does one
        // full round.
        if (Waiting() > 0 || Clock::now() >= until || stop())
            return;
    }
}

std::size_t MbapServer::Waiting() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(m_clients, [](const Client& client) { return !client.queue.empty(); }));
}

std::optional<MbapServer::Request> MbapServer::Next() {
    // The first client after the one served last, round the list.
    const auto after = std::ranges::find_if(m_clients, [&](const Client& c) { return c.id > m_lastServed; });
    // Ids rise along m_clients. With ids 2, 4, 7 and 7 served last, nothing is greater, start is
    // 3, and 3 % 3 begins again at id 2. An empty list never reaches the modulo.
    const auto start = static_cast<std::size_t>(after - m_clients.begin());
    for (std::size_t n = 0; n < m_clients.size(); ++n) {
        Client& client = m_clients[(start + n) % m_clients.size()];
        if (client.queue.empty())
            continue;
        Request request = std::move(client.queue.front());
        client.queue.pop_front();
        // Remembered by id rather than index, so the turn carries on correctly even if that client
        // is closed meanwhile.
        m_lastServed = client.id;
        return request;
    }
    return std::nullopt;
}

// A client closed since Next handed out its request is no longer found by its id, and the answer
// is dropped.
void MbapServer::Answer(const Request& request, std::span<const std::uint8_t> pdu) {
    const auto client = std::ranges::find(m_clients, request.client, &Client::id);
    if (client == m_clients.end())
        return;
    const std::vector<std::uint8_t> frame = MbapFrameOf(request.transaction, request.unit, pdu);
    client->out.insert(client->out.end(), frame.begin(), frame.end());
    if (!Send(*client))
        Close(static_cast<std::size_t>(client - m_clients.begin()));
}

} // namespace hq5n::serve
