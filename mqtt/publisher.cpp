/*
 * Delivers readings to an MQTT broker through a store on disk, so that polling goes on while the
 * broker is away. Publish queues rows in m_toKeep; the keeper thread (Keep) commits them to
 * m_store and knocks; the network thread (Serve) reads them back in Pump, hands them to
 * libmosquitto and removes a row once its last message is acknowledged. m_mutex guards what the
 * threads share, and m_changed tells waiters that it moved. Start comes first, and Finish, which
 * the destructor also calls, ends both threads.
 */
#include "mqtt/publisher.h"

#include "language/translation.h"
#include "mqtt/mosquitto_library.h"
#include "mqtt/tls_diagnosis.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hq5n::mqtt {

using language::Tr;

using namespace hq5n::reader;

namespace {

using namespace std::chrono_literals;

// A broker may count a client as gone after one and a half times this without a packet, so after
// 45 s, and then publishes its will.
constexpr int kKeepAliveSeconds = 30;
// Used for the TCP connection in Connect and again for the broker's answer in FirstConnection, so
// the two waits can add up to 20 s.
constexpr auto kConnectWait = 10s;
// How long the end waits for an acknowledgement before it gives up on what is left.
constexpr auto kFlushWait = 2s;
// Cuts the longer waits into slices, so that Connect asks often whether to stop and
// FirstConnection looks at its deadline.
constexpr int kLoopMs = 100;
// How often an idle connection looks whether a keep-alive ping is due.
constexpr int kKeepAliveCheckMs = 1000;
// The systemd credential a service unit hands the broker's user name and password in.
constexpr char kSystemdCredential[] = "mqtt";
// Where Debian keeps the system's trusted certificate authorities.
constexpr char kSystemCaPath[] = "/etc/ssl/certs";

// The codes are the CONNACK return codes of MQTT 3.1.1: 4 is a bad user name or password, 5 is not
// authorised, and both share one text.
std::string RefusalText(const std::string& broker, int code) {
    switch (code) {
    case 1:
        return Tr("{1} refused the protocol version", {broker});
    case 2:
        return Tr("{1} refused the client id", {broker});
    case 3:
        return Tr("{1} is unavailable", {broker});
    case 4:
    case 5:
        return Tr("{1} refused the user name or password (not authorised)", {broker});
    default:
        return Tr("{1} refused the connection ({2})", {broker, std::to_string(code)});
    }
}

// The process id keeps two runs on one host apart, since a broker closes the older connection when
// a second client brings the same id. One byte of the zeroed array is held back, so a host name
// cut at 63 characters still ends.
std::string ClientId() {
    std::array<char, 64> host{};
    gethostname(host.data(), host.size() - 1);
    return "hq5n-query-" + std::string(host.data()) + "-" + std::to_string(getpid());
}

} // namespace

// Looks in three places, and the first that applies decides alone: the file given, the systemd
// credential if it exists, then the environment. A chosen file that cannot be used is a failure,
// not a reason to try the next place. An empty optional means no user name was found, and
// NewClient then sets none.
protocol::Result<std::optional<MqttCredentials>>
LoadMqttCredentials(const std::optional<std::string>& given) {
    MqttCredentials credentials;
    std::optional<std::string> file = given;
    // A service's credential, which systemd hands to it alone.
    if (const char* directory = std::getenv("CREDENTIALS_DIRECTORY"); !file && directory) {
        const std::string credential = std::string(directory) + "/" + kSystemdCredential;
        if (access(credential.c_str(), F_OK) == 0)
            file = credential;
    }
    if (file) {
        std::ifstream in(*file);
        if (!in)
            return protocol::Failure{
                protocol::KindOfErrno(errno),
                Tr("cannot read the MQTT credentials file {1}: {2}", {*file, std::strerror(errno)})};
        // As ssh does with a key: a password others can read is no longer the owner's secret.
        struct stat status {};
        // Mode 0640 has the group's read bit, 0040, inside the mask 0077 and is refused; 0600 and
        // 0400 have nothing in it.
        if (stat(file->c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            std::array<char, 8> mode{};
            std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(status.st_mode & 07777));
            return protocol::Failure{
                protocol::FailureKind::Invalid,
                Tr("the MQTT credentials file {1} can be read or changed by others (mode "
                   "{2}); make it the owner's alone: chmod 600 {1}",
                   {*file, mode.data()})};
        }
        // The user name is the first line and the password the second; with one line the password
        // stays empty. The carriage return of a CRLF file would otherwise become part of them.
        std::getline(in, credentials.username);
        std::getline(in, credentials.password);
        for (std::string* line : {&credentials.username, &credentials.password})
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
        if (credentials.username.empty())
            return protocol::Failure{
                protocol::FailureKind::Invalid,
                Tr("the MQTT credentials file {1} has no user name on its first line", {*file})};
        return std::optional(credentials);
    }
    const char* username = std::getenv("HQ5N_MQTT_USERNAME");
    const char* password = std::getenv("HQ5N_MQTT_PASSWORD");
    // A variable set to nothing counts as unset. A password alone is a failure, while a user name
    // alone goes with an empty password.
    if (!username || !*username) {
        if (password && *password)
            return protocol::Failure{protocol::FailureKind::Invalid,
                                     Tr("HQ5N_MQTT_PASSWORD is set without HQ5N_MQTT_USERNAME")};
        return std::optional<MqttCredentials>();
    }
    credentials.username = username;
    credentials.password = password ? password : "";
    return std::optional(credentials);
}

MqttPublisher::MqttPublisher(MqttTarget target, std::optional<std::string> caFile, MessageStream stream,
                             KeepingRules rules)
    : m_target(std::move(target))
    , m_caFile(std::move(caFile))
    , m_stream(std::move(stream))
    , m_rules(rules) {}

// Finish joins the network thread before the client it uses is destroyed and the pipe it polls is
// closed.
MqttPublisher::~MqttPublisher() {
    Finish();
    if (m_client)
        m_library->mosquitto_destroy(m_client);
    for (const int end : m_wake)
        if (end >= 0)
            close(end);
}

// Makes a client that is set up but not connected, for Start and for each try of Reconnect; the
// caller owns it. `true` asks for a clean session, so the broker keeps nothing from the connection
// before, and what must go again is decided from the store. `this` comes back as `self` in the
// callbacks, so the publisher must stay at its address.
protocol::Result<mosquitto*> MqttPublisher::NewClient() {
    mosquitto* client = m_library->mosquitto_new(ClientId().c_str(), true, this);
    if (!client)
        return protocol::Failure{protocol::FailureKind::System,
                                 Tr("cannot make an MQTT client: {1}", {std::strerror(errno)})};
    if (m_credentials)
        m_library->mosquitto_username_pw_set(client, m_credentials->username.c_str(),
                                             m_credentials->password.c_str());
    const std::string status = AvailabilityTopic(m_target.prefix);
    // The will travels in the CONNECT packet, so it has to be set before connecting. It carries
    // the topic and the payload of Closing, 7 bytes long and retained, so a subscriber reads the
    // same word whether the run ended or was cut off.
    m_library->mosquitto_will_set(client, status.c_str(), 7, "offline", 1, true);
    if (m_target.tls) {
        const int tls =
            m_library->mosquitto_tls_set(client, m_caFile ? m_caFile->c_str() : nullptr,
                                         m_caFile ? nullptr : kSystemCaPath, nullptr, nullptr, nullptr);
        if (tls != MOSQ_ERR_SUCCESS) {
            m_library->mosquitto_destroy(client);
            return protocol::Failure{
                protocol::FailureKind::Invalid,
                Tr("cannot use the CA file {1}: {2}",
                   {m_caFile.value_or(kSystemCaPath), m_library->mosquitto_strerror(tls)})};
        }
    }
    m_library->mosquitto_connect_callback_set(client, OnConnect);
    m_library->mosquitto_disconnect_callback_set(client, OnDisconnect);
    m_library->mosquitto_publish_callback_set(client, OnPublish);
    return client;
}

// Goes in the order of need: the library before any call through it, the store before a connection
// whose OnConnect reads from it, the credentials before NewClient, the pipe before the threads
// that use it. A failure returned from here leaves no thread running. A broker that cannot be
// reached is no failure: Serve goes on trying.
protocol::Status MqttPublisher::Start(const std::optional<MqttCredentials>& credentials) {
    const protocol::Result<const MosquittoLibrary*> library = LoadMosquitto();
    if (!library)
        return library.Error();
    m_library = *library;
    // libmosquitto's own word for a missing file is "Invalid function arguments provided".
    if (m_caFile && access(m_caFile->c_str(), R_OK) != 0)
        return protocol::Failure{protocol::KindOfErrno(errno),
                                 Tr("cannot read the CA file {1}: {2}", {*m_caFile, std::strerror(errno)})};
    const protocol::Result<std::string> path = KeptStorePath(m_target);
    if (!path)
        return path.Error();
    protocol::Result<std::unique_ptr<KeptStore>> store =
        KeptStore::Open(*path, {m_rules.readings, m_rules.bytes});
    if (!store)
        return store.Error();
    m_store = std::move(*store);
    if (m_store->Note())
        m_news.push_back(*m_store->Note());
    m_credentials = credentials;
    if (m_credentials && !m_target.tls && !m_target.OnThisMachine())
        m_news.push_back(
            Tr("the password for {1} goes over the network unencrypted, readable on the way: use "
               "mqtts://",
               {m_target.Url()}));
    protocol::Result<mosquitto*> client = NewClient();
    if (!client)
        return client.Error();
    m_client = *client;
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        return protocol::Failure{
            protocol::FailureKind::System,
            Tr("cannot make the MQTT client's wake-up pipe: {1}", {std::strerror(errno)})};
    if (const std::size_t kept = m_store->Readings(); kept > 0)
        m_news.push_back(Tr("{1} readings kept by an earlier run for {2} go first ({3})",
                            {std::to_string(kept), m_target.Url(), m_store->Path()}));
    // Queued, not sent: the keeper does not run yet, so the opening is stored behind the rows of
    // an earlier run.
    m_toKeep.push_back({0, false, m_stream.Opening()});
    // Denied ends the start, Unreached does not. With m_wasLost set, the first success later is
    // told as the broker's return.
    if (std::optional<protocol::Failure> unreached = FirstConnection()) {
        if (unreached->kind != protocol::FailureKind::Unreached)
            return *unreached;
        // Not there yet, as a broker that boots after the gateway is not: kept for, and tried again.
        m_wasLost = true;
        m_news.push_back(
            Tr("{1}; polling goes on, its readings are kept in {2}, and it is tried again after 1, "
               "2, 4 … 30 s",
               {unreached->reason, m_store->Path()}));
    }
    // The threads start last, when what they read without the lock, such as m_store and m_library,
    // is set for good.
    m_keeper = std::thread([this] { Keep(); });
    m_network = std::thread([this] { Serve(); });
    return protocol::Done{};
}

std::optional<protocol::Failure> MqttPublisher::FirstConnection() {
    const std::string broker = Tr("the MQTT broker {1}", {m_target.Url()});
    // A refusal or a certificate not trusted is the operator's to mend; anything else may pass.
    const auto failed = [](std::string reason, bool final) {
        return protocol::Failure{final ? protocol::FailureKind::Denied : protocol::FailureKind::Unreached,
                                 std::move(reason)};
    };
    // libmosquitto calls every TLS failure alike, or a connection closed: asked again, OpenSSL says
    // which it is, and that is the operator's to mend, not to wait out.
    const auto tlsFailed = [&]() -> std::optional<protocol::Failure> {
        if (!m_target.tls)
            return std::nullopt;
        if (const auto why = TlsFailure(m_target.host, m_target.port, m_caFile, kSystemCaPath))
            return failed(Tr("{1}: TLS failed: {2}", {broker, *why}), true);
        return std::nullopt;
    };
    const int connected = Connect(m_client, [] { return false; });
    const std::string untrusted = Tr(
        "{1}: TLS failed: its certificate is not trusted (name its CA with --mqtt-ca) or does not name {2}",
        {broker, m_target.host});
    // If the second look finds no reason, the general text stands in; this code is final either
    // way. Other errors below are final only when a reason is found.
    if (connected == MOSQ_ERR_TLS)
        return tlsFailed().value_or(failed(untrusted, true));
    if (const auto tls = connected != MOSQ_ERR_SUCCESS ? tlsFailed() : std::nullopt)
        return tls;
    if (connected != MOSQ_ERR_SUCCESS)
        return failed(Tr("cannot reach {1}: {2}",
                         {broker, connected == MOSQ_ERR_ERRNO ? std::strerror(errno)
                                                              : m_library->mosquitto_strerror(connected)}),
                      false);
    // The broker's answer is awaited here, so that a refusal is told as what it is rather than
    // retried for ever.
    const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // OnConnect runs inside this call and takes m_mutex, so the lock is taken after the call
        // and not around it.
        const int step = m_library->mosquitto_loop(m_client, kLoopMs, 1);
        std::optional<int> answer;
        {
            const std::lock_guard lock(m_mutex);
            answer = m_answer;
        }
        // The answer is looked at before the step's result: a broker that refuses also closes the
        // connection, and the refusal is the reason to report.
        if (answer && *answer == 0)
            return std::nullopt;
        if (answer)
            return failed(RefusalText(broker, *answer), true);
        if (step == MOSQ_ERR_TLS)
            return tlsFailed().value_or(failed(untrusted, true));
        if (const auto tls = step != MOSQ_ERR_SUCCESS ? tlsFailed() : std::nullopt)
            return tls;
        if (step != MOSQ_ERR_SUCCESS)
            return failed(Tr("{1} closed the connection: {2}",
                             {broker, step == MOSQ_ERR_ERRNO ? std::strerror(errno)
                                                             : m_library->mosquitto_strerror(step)}),
                          false);
    }
    return failed(Tr("{1} did not answer within {2} s", {broker, std::to_string(kConnectWait.count())}),
                  false);
}

// Success means that the TCP connection stands, not that the broker accepted: that answer reaches
// OnConnect in a later read. With MOSQ_ERR_ERRNO the reason is in errno, and a stop comes back as
// ETIMEDOUT just as a timeout does.
int MqttPublisher::Connect(mosquitto* client, const std::function<bool()>& stopping) {
    // Begun without blocking and awaited here: libmosquitto's own connect waits without bound on
    // a host that does not answer, and this wait is one connection, where a probe before it was
    // a second one for the broker to log.
    const int begun =
        m_library->mosquitto_connect_async(client, m_target.host.c_str(), m_target.port, kKeepAliveSeconds);
    if (begun != MOSQ_ERR_SUCCESS && begun != MOSQ_ERR_CONN_PENDING)
        return begun;
    const int socket = m_library->mosquitto_socket(client);
    const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    while (std::chrono::steady_clock::now() < deadline && !stopping()) {
        pollfd waiting{socket, POLLOUT, 0};
        const int ready = poll(&waiting, 1, kLoopMs);
        if (ready < 0 && errno != EINTR)
            return MOSQ_ERR_ERRNO;
        if (ready <= 0)
            continue;
        // The socket turns writable when the attempt has ended, well or badly, and SO_ERROR tells
        // which. A closed port gives ECONNREFUSED, which errno carries to the caller's text.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return MOSQ_ERR_ERRNO;
        errno = error;
        return error == 0 ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    }
    errno = ETIMEDOUT;
    return MOSQ_ERR_ERRNO;
}

// Every call into libmosquitto after the first connection is made here, on the network thread:
// the poll only hands its readings to the keeper, which knocks. What is kept then goes out in one
// wake, and the acknowledgements are read as they come, in batches, with no thread woken for each.
void MqttPublisher::Serve() {
    bool connected;
    {
        const std::lock_guard lock(m_mutex);
        connected = m_connected;
    }
    if (!connected && !Reconnect())
        return;
    for (;;) {
        // The pipe is polled beside the socket, so that newly kept rows cut the wait short.
        // m_client needs no lock here, as this thread alone replaces it, in Reconnect.
        pollfd fds[2] = {{m_library->mosquitto_socket(m_client), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (m_library->mosquitto_want_write(m_client))
            fds[0].events |= POLLOUT;
        int step = poll(fds, 2, kKeepAliveCheckMs) < 0 && errno != EINTR ? MOSQ_ERR_ERRNO : MOSQ_ERR_SUCCESS;
        if (fds[1].revents & POLLIN) {
            std::array<char, 64> knocks{};
            while (read(m_wake[0], knocks.data(), knocks.size()) > 0) {
            }
            // Drained, cleared, then pumped, in this order. A knock before the clearing writes no
            // new byte, but its rows are already stored and Pump finds them; a knock after it
            // writes a byte and wakes the next poll. If the flag were cleared after Pump, a knock
            // in between would go unnoticed until something else woke the thread.
            m_knocked.store(false);
            const std::lock_guard lock(m_mutex);
            Pump();
        }
        if (step == MOSQ_ERR_SUCCESS && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            step = m_library->mosquitto_loop_read(m_client, 1);
        // Asked anew rather than taken from poll, since Pump and the callbacks may have queued
        // packets in this pass.
        if (step == MOSQ_ERR_SUCCESS && m_library->mosquitto_want_write(m_client))
            step = m_library->mosquitto_loop_write(m_client, 1);
        // The keep-alive is seen to here, so this has to run on quiet passes too; the poll's limit
        // of 1000 ms brings it round.
        if (step == MOSQ_ERR_SUCCESS)
            step = m_library->mosquitto_loop_misc(m_client);
        std::vector<std::int64_t> taken;
        {
            const std::lock_guard lock(m_mutex);
            taken = std::exchange(m_taken, {});
        }
        if (!taken.empty()) {
            // Done outside m_mutex, so that Publish does not wait for the disk. The rows have left
            // m_taken but are still in the store, so AllDelivered stays false until they are gone;
            // the notify lets Finish look again.
            m_store->Remove(taken);
            m_changed.notify_all();
        }
        {
            const std::lock_guard lock(m_mutex);
            // Stopping is looked at before the failed step, so a connection that breaks as the run
            // ends is neither reported nor tried again.
            if (m_stopping)
                return;
            if (step == MOSQ_ERR_SUCCESS)
                continue;
            Lost();
        }
        if (!Reconnect())
            return;
    }
}

// The flag lets one byte into the pipe however many rows are kept before Serve wakes, so the pipe
// cannot fill up.
void MqttPublisher::Knock() {
    if (!m_knocked.exchange(true))
        (void)!write(m_wake[1], "", 1);
}

// A fresh client for each connection: libmosquitto would send again what the lost one left
// unacknowledged, and so would the publisher, which alone knows the order it belongs in. At the
// end of a run, a broker still away is tried every second while the linger lasts.
bool MqttPublisher::Reconnect() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        const bool finishing = m_finishing;
        const auto pause = finishing ? std::chrono::seconds(1) : RetryPause(m_attempt++);
        // A change of m_finishing cuts a long pause short and the next try is made at once; pauses
        // after that last 1 s.
        if (m_changed.wait_for(lock, pause, [&] { return m_stopping || m_finishing != finishing; }))
            if (m_stopping)
                return false;
        // Unlocked while connecting, which can take 10 s, and because the stopping test locks
        // m_mutex itself.
        lock.unlock();
        protocol::Result<mosquitto*> fresh = NewClient();
        const bool connected = fresh && Connect(*fresh, [this] {
                                            const std::lock_guard stopping(m_mutex);
                                            return m_stopping;
                                        }) == MOSQ_ERR_SUCCESS;
        if (fresh && !connected)
            m_library->mosquitto_destroy(*fresh);
        lock.lock();
        if (connected) {
            // The old client is kept until a new one is connected, so m_client stays valid through
            // failed tries. m_attempt is left alone: OnConnect resets it on acceptance, so a
            // broker that takes the connection and refuses the login does not start the pauses
            // over.
            m_library->mosquitto_destroy(std::exchange(m_client, *fresh));
            m_answer.reset();
            return true;
        }
    }
}

// Takes everything that has gathered, so rows that came in during one transaction share the next.
// The thread ends when m_toKeep is empty and m_stopping is set, so what was queued before the stop
// is still handled.
void MqttPublisher::Keep() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_toKeep.empty() || m_stopping; });
        if (m_toKeep.empty())
            return;
        std::vector<KeptRow> rows = std::exchange(m_toKeep, {});
        const std::int64_t handed = m_handed;
        // While the lock is gone these rows are in neither m_toKeep nor, for certain, the store;
        // m_keeping stands for them, so that Finish does not take the gap for the end.
        m_keeping = true;
        lock.unlock();
        const protocol::Result<std::size_t> dropped = m_store->Add(rows, handed);
        lock.lock();
        m_keeping = false;
        if (!dropped) {
            const auto lost =
                std::count_if(rows.begin(), rows.end(), [](const KeptRow& row) { return row.reading; });
            m_missed += static_cast<std::size_t>(lost);
            m_news.push_back(Tr("cannot keep {1} readings in {2}: {3}; they are lost",
                                {std::to_string(lost), m_store->Path(), dropped.Reason()}));
        } else if (*dropped > 0) {
            m_dropped += *dropped;
            m_missed += *dropped;
            // Nothing is queued here: the count goes out with the next connection or in Finish's
            // last row, and a later drop replaces it under the same topic.
            Remember({DroppedTopic(m_target.prefix), std::to_string(m_dropped), true, true});
            if (!m_droppingSaid) {
                m_droppingSaid = true;
                m_news.push_back(
                    Tr("the readings kept for {1} have reached {2} readings or {3} MiB; the oldest "
                       "are dropped ({4} so far)",
                       {m_target.Url(), std::to_string(m_rules.readings), std::to_string(m_rules.bytes >> 20),
                        std::to_string(m_dropped)}));
            }
        }
        lock.unlock();
        m_changed.notify_all();
        Knock();
        lock.lock();
    }
}

// Runs inside libmosquitto's loop, on the caller's thread during Start and on the network thread
// later, so it can call Pump without a knock. Code 0 is acceptance; any other is left in m_answer,
// where FirstConnection reads it.
void MqttPublisher::OnConnect(mosquitto*, void* self, int code) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher.m_mutex);
        publisher.m_answer = code;
        publisher.m_connected = code == 0;
        if (code == 0) {
            publisher.m_attempt = 0;
            if (publisher.m_wasLost) {
                publisher.m_wasLost = false;
                publisher.m_droppingSaid = false;
                std::string back =
                    Tr("{1} is back; sending the {2} readings kept while it was away",
                       {publisher.m_target.Url(), std::to_string(publisher.m_store->Readings())});
                if (publisher.m_dropped > 0)
                    back += Tr(" ({1} more were dropped)", {std::to_string(publisher.m_dropped)});
                publisher.m_news.push_back(back);
            }
            // The retained status may read "offline" by now, from the will, so the last word on
            // each restored topic goes ahead of the stored rows. On a connection made in Start the
            // list is still empty.
            publisher.m_again.assign(publisher.m_restore.begin(), publisher.m_restore.end());
            publisher.Pump();
        }
    }
    publisher.m_changed.notify_all();
}

// Serve calls Lost as well when a step fails. The second call finds nothing left to clear, and
// m_wasLost keeps the loss from being told twice.
void MqttPublisher::OnDisconnect(mosquitto*, void* self, int) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher.m_mutex);
        publisher.Lost();
    }
    publisher.m_changed.notify_all();
}

void MqttPublisher::Lost() {
    // A connection the broker refused was never m_connected, so it is not reported as gone.
    if (m_connected && !m_stopping && !m_wasLost) {
        m_wasLost = true;
        m_news.push_back(
            Tr("{1} went away; polling goes on, its readings are kept in {2}, and it is tried again "
               "after 1, 2, 4 … 30 s",
               {m_target.Url(), m_store->Path()}));
    }
    m_connected = false;
    // What it did not acknowledge goes again, from the first row it did not take whole: the rows it
    // took leave first, so that none of them is read again.
    m_store->Remove(std::exchange(m_taken, {}));
    m_inFlight.clear();
    m_unacknowledged.clear();
    m_ahead.clear();
    m_aheadNext = 0;
    m_again.clear();
    // Back to the first row still stored. If rows 5 and 6 have two messages each and all but one
    // of row 6 are acknowledged, 5 is removed, 6 is read again and both its messages are sent
    // again. A message can thus arrive twice.
    m_handed = 0;
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher.m_mutex);
        auto& inFlight = publisher.m_inFlight;
        const auto acknowledged = std::find_if(inFlight.begin(), inFlight.end(),
                                               [mid](const InFlight& sent) { return sent.mid == mid; });
        if (acknowledged != inFlight.end()) {
            // A row of 3 messages counts 2, 1, 0 as they are acknowledged and is then taken. A
            // message from m_again carries row 0, which has no count, and just leaves m_inFlight;
            // this relies on no stored row having the id 0.
            const auto row = publisher.m_unacknowledged.find(acknowledged->row);
            if (row != publisher.m_unacknowledged.end() && --row->second == 0) {
                // Noted here and removed by Serve, so the acknowledgements read in one pass share
                // one removal.
                publisher.m_taken.push_back(row->first);
                publisher.m_unacknowledged.erase(row);
            }
            inFlight.erase(acknowledged);
            ++publisher.m_acknowledged;
        }
        // Topped up by halves, not one for one: each hand-over from here wakes the network thread.
        if (inFlight.size() <= kHandedOver / 2)
            publisher.Pump();
    }
    publisher.m_changed.notify_all();
}

// Keeps one message per topic, the latest, in the place where the topic first came, so a new
// connection hears the topics in the order they were first said. Called with m_mutex held.
void MqttPublisher::Remember(const MqttMessage& message) {
    const auto same = std::find_if(m_restore.begin(), m_restore.end(),
                                   [&](const MqttMessage& kept) { return kept.topic == message.topic; });
    if (same != m_restore.end())
        *same = message;
    else
        m_restore.push_back(message);
}

// Hands messages over until kHandedOver of them are unacknowledged or none is left, m_again before
// the rows. m_ahead holds rows read but not yet handed over whole, m_aheadNext is the next message
// of its first row, and m_handed the last row finished. Called with m_mutex held, on the thread
// that runs libmosquitto's loop.
void MqttPublisher::Pump() {
    while (m_connected && m_inFlight.size() < kHandedOver) {
        if (m_ahead.empty() && m_again.empty()) {
            // Rows handed over stay in the store until they are acknowledged, so reading goes on
            // after m_handed; from the start it would send them twice.
            std::vector<KeptRow> rows = m_store->After(m_handed, 16);
            if (rows.empty())
                return;
            for (KeptRow& row : rows)
                m_ahead.push_back(std::move(row));
        }
        const bool again = !m_again.empty();
        if (!again && m_aheadNext == m_ahead.front().messages.size()) {
            // A row with nothing left to hand over (or nothing legible in it).
            const KeptRow& done = m_ahead.front();
            // No acknowledgement will come for an empty row, so it is taken at once; otherwise it
            // would stay stored and AllDelivered would not become true.
            if (done.messages.empty())
                m_taken.push_back(done.id);
            m_handed = done.id;
            m_ahead.pop_front();
            m_aheadNext = 0;
            continue;
        }
        const MqttMessage& next = again ? m_again.front() : m_ahead.front().messages[m_aheadNext];
        int mid = 0;
        // Sent with QoS 1, whose acknowledgement OnPublish counts. On failure nothing has moved on
        // yet, so the next Pump begins with the same message.
        if (m_library->mosquitto_publish(m_client, &mid, next.topic.c_str(),
                                         static_cast<int>(next.payload.size()), next.payload.data(), 1,
                                         next.retain) != MOSQ_ERR_SUCCESS)
            return;
        // Has to come before the move below, which empties the message `next` refers to.
        if (next.restore)
            Remember(next);
        if (again) {
            m_inFlight.push_back({mid, 0, std::move(m_again.front())});
            m_again.pop_front();
            continue;
        }
        const std::int64_t row = m_ahead.front().id;
        // The count starts at the size of the whole row, so early acknowledgements cannot bring it
        // to 0 while messages are still to be handed over.
        if (m_aheadNext == 0)
            m_unacknowledged[row] = m_ahead.front().messages.size();
        m_inFlight.push_back({mid, row, next});
        ++m_aheadNext;
    }
}

void MqttPublisher::Publish(const Reading& reading) {
    // m_stream changes outside the lock, so readings must come from one thread at a time. Nothing
    // here waits for the disk or the network.
    std::vector<MqttMessage> messages = m_stream.For(reading);
    // What the reading changed that is said on every connection comes first, in a row of its own
    // that a full outbox never pushes out: a station's availability and its configs.
    const auto values = std::stable_partition(messages.begin(), messages.end(),
                                              [](const MqttMessage& message) { return message.restore; });
    std::vector<MqttMessage> said(std::make_move_iterator(messages.begin()), std::make_move_iterator(values));
    messages.erase(messages.begin(), values);
    {
        // Both rows go in under one lock, so the keeper takes them in the same batch with no other
        // row between them.
        const std::lock_guard lock(m_mutex);
        if (!said.empty())
            m_toKeep.push_back({0, false, std::move(said)});
        m_toKeep.push_back({0, true, std::move(messages)});
    }
    m_changed.notify_all();
}

// Looks at each place a row can be: queued, with the keeper, handed over, taken, or still stored.
// m_inFlight also covers messages from m_again, which belong to no row. Called with m_mutex held.
bool MqttPublisher::AllDelivered() const {
    return m_toKeep.empty() && !m_keeping && m_taken.empty() && m_inFlight.empty() && m_store->Rows() == 0;
}

// Queues the last word, delivers while it can, then stops both threads. A second call finds the
// network thread joined and returns at once. Nothing may be published after it, as no keeper would
// be left to store it.
void MqttPublisher::Finish() {
    if (!m_network.joinable())
        return;
    std::unique_lock lock(m_mutex);
    // The count of readings dropped goes on record with the last word, for a broker that is away
    // now: once the readings before it are kept, or dropped.
    m_changed.wait(lock, [this] { return m_toKeep.empty() && !m_keeping; });
    std::vector<MqttMessage> last;
    if (m_dropped > 0)
        last.push_back({DroppedTopic(m_target.prefix), std::to_string(m_dropped), true, true});
    last.push_back(m_stream.Closing());
    m_toKeep.push_back({0, false, std::move(last)});
    m_finishing = true;
    lock.unlock();
    m_changed.notify_all();
    lock.lock();
    const auto lingerEnd = std::chrono::steady_clock::now() + m_rules.linger;
    while (!AllDelivered()) {
        if (m_connected) {
            // As long as the broker keeps taking what is kept.
            const std::size_t before = m_acknowledged;
            // Each acknowledgement starts the 2 s anew, so a long backlog goes on as long as it
            // moves. The linger's end is fixed beforehand and bounds the waits without a
            // connection.
            if (!m_changed.wait_for(lock, kFlushWait, [&] {
                    return m_acknowledged != before || !m_connected || AllDelivered();
                }))
                break;
        } else if (m_changed.wait_until(lock, lingerEnd, [&] { return m_connected || AllDelivered(); })) {
            continue;
        } else {
            break;
        }
    }
    // The notify reaches the keeper and a pause in Reconnect, the knock a poll in Serve; each
    // thread sleeps in its own way, so both are needed before the joins.
    m_stopping = true;
    const bool connected = m_connected;
    lock.unlock();
    m_changed.notify_all();
    Knock();
    m_keeper.join();
    m_network.join();
    // After the joins no other thread is inside the client. A DISCONNECT packet tells the broker
    // to discard the will.
    if (connected)
        m_library->mosquitto_disconnect(m_client);
    if (const std::size_t kept = m_store->Readings(); kept > 0) {
        const std::lock_guard news(m_mutex);
        m_news.push_back(Tr("{1} readings are kept for {2} in {3}; the next run sends them first",
                            {std::to_string(kept), m_target.Url(), m_store->Path()}));
    }
}

// Pump remembers the latest JSON for its topic, so a new connection hears it again. The row is
// marked as no reading and does not count among those missed.
void MqttPublisher::PublishServing(const std::string& json) {
    {
        const std::lock_guard lock(m_mutex);
        m_toKeep.push_back({0, false, {{ServingTopic(m_target.prefix), json, true, true}}});
    }
    m_changed.notify_all();
}

std::vector<std::string> MqttPublisher::TakeNews() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_news, {});
}

// Counts the readings pushed out and those that could not be stored; m_dropped, which the broker
// is told, covers the first kind alone.
std::size_t MqttPublisher::Missed() const {
    const std::lock_guard lock(m_mutex);
    return m_missed;
}

} // namespace hq5n::mqtt
