#include "mqtt/publisher.h"

#include "mqtt/messages.h"

#include "mqtt/mosquitto_library.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <utility>

namespace hq5n::mqtt {

using namespace hq5n::reader;

namespace {

using namespace std::chrono_literals;

constexpr int kKeepAliveSeconds = 30;
constexpr auto kConnectWait = 10s;
constexpr auto kFlushWait = 2s;
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 30;
// Where Debian keeps the system's trusted certificate authorities.
constexpr char kSystemCaPath[] = "/etc/ssl/certs";

std::string RefusalText(int code) {
    switch (code) {
    case 1:
        return "refused the protocol version";
    case 2:
        return "refused the client id";
    case 3:
        return "is unavailable";
    case 4:
    case 5:
        return "refused the user name or password (not authorised)";
    default:
        return "refused the connection (" + std::to_string(code) + ")";
    }
}

std::string ClientId() {
    std::array<char, 64> host{};
    gethostname(host.data(), host.size() - 1);
    return "hq5n-query-" + std::string(host.data()) + "-" + std::to_string(getpid());
}

} // namespace

std::optional<MqttCredentials> LoadMqttCredentials(const std::optional<std::string>& file,
                                                   std::string& problem) {
    MqttCredentials credentials;
    if (file) {
        std::ifstream in(*file);
        if (!in) {
            problem = "cannot read the MQTT credentials file " + *file + ": " + std::strerror(errno);
            return std::nullopt;
        }
        std::getline(in, credentials.username);
        std::getline(in, credentials.password);
        for (std::string* line : {&credentials.username, &credentials.password})
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
        if (credentials.username.empty()) {
            problem = "the MQTT credentials file " + *file + " has no user name on its first line";
            return std::nullopt;
        }
        return credentials;
    }
    const char* username = std::getenv("HQ5N_MQTT_USERNAME");
    const char* password = std::getenv("HQ5N_MQTT_PASSWORD");
    if (!username || !*username) {
        if (password && *password)
            problem = "HQ5N_MQTT_PASSWORD is set without HQ5N_MQTT_USERNAME";
        return std::nullopt;
    }
    credentials.username = username;
    credentials.password = password ? password : "";
    return credentials;
}

MqttPublisher::MqttPublisher(MqttTarget target, std::optional<std::string> caFile,
                             std::vector<MqttMessage> announcements)
    : m_target(std::move(target))
    , m_caFile(std::move(caFile))
    , m_announcements(std::move(announcements)) {}

MqttPublisher::~MqttPublisher() {
    if (!m_client)
        return;
    if (m_looping) {
        std::unique_lock lock(m_mutex);
        if (m_connected) {
            lock.unlock();
            Send(AvailabilityTopic(m_target.prefix), "offline", true);
            lock.lock();
            m_changed.wait_for(lock, kFlushWait, [this] { return m_unacknowledged == 0 || !m_connected; });
        }
        lock.unlock();
        m_library->mosquitto_disconnect(m_client);
        m_library->mosquitto_loop_stop(m_client, false);
    }
    m_library->mosquitto_destroy(m_client);
}

std::string MqttPublisher::Connect(const std::optional<MqttCredentials>& credentials) {
    const std::string broker = "the MQTT broker " + m_target.Url();
    std::string problem;
    m_library = LoadMosquitto(problem);
    if (!m_library)
        return problem;
    m_client = m_library->mosquitto_new(ClientId().c_str(), true, this);
    if (!m_client)
        return "cannot make an MQTT client: " + std::string(std::strerror(errno));
    if (credentials)
        m_library->mosquitto_username_pw_set(m_client, credentials->username.c_str(),
                                             credentials->password.c_str());
    const std::string status = AvailabilityTopic(m_target.prefix);
    m_library->mosquitto_will_set(m_client, status.c_str(), 7, "offline", 1, true);
    if (m_target.tls) {
        const int tls =
            m_library->mosquitto_tls_set(m_client, m_caFile ? m_caFile->c_str() : nullptr,
                                         m_caFile ? nullptr : kSystemCaPath, nullptr, nullptr, nullptr);
        if (tls != MOSQ_ERR_SUCCESS)
            return "cannot use the CA file " + m_caFile.value_or(kSystemCaPath) + ": " +
                   m_library->mosquitto_strerror(tls);
    }
    m_library->mosquitto_reconnect_delay_set(m_client, kFirstRetrySeconds, kLongestRetrySeconds, true);
    m_library->mosquitto_connect_callback_set(m_client, OnConnect);
    m_library->mosquitto_disconnect_callback_set(m_client, OnDisconnect);
    m_library->mosquitto_publish_callback_set(m_client, OnPublish);

    const int connected =
        m_library->mosquitto_connect_async(m_client, m_target.host.c_str(), m_target.port, kKeepAliveSeconds);
    if (connected == MOSQ_ERR_ERRNO)
        return "cannot reach " + broker + ": " + std::strerror(errno);
    if (connected != MOSQ_ERR_SUCCESS)
        return "cannot reach " + broker + ": " + m_library->mosquitto_strerror(connected);
    // The first answer is awaited here, so that a failed TLS handshake, which libmosquitto's own
    // thread would only retry, is told as what it is.
    const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    while (!FirstAnswer() && std::chrono::steady_clock::now() < deadline) {
        const int step = m_library->mosquitto_loop(m_client, 100, 1);
        if (step == MOSQ_ERR_TLS)
            return broker +
                   ": TLS failed: its certificate is not trusted (name its CA with --mqtt-ca) or does not "
                   "name " +
                   m_target.host;
        if (step != MOSQ_ERR_SUCCESS && !FirstAnswer())
            return broker + " closed the connection: " +
                   (step == MOSQ_ERR_ERRNO ? std::strerror(errno) : m_library->mosquitto_strerror(step));
    }
    const std::optional<int> answer = FirstAnswer();
    if (!answer)
        return broker + " did not answer within " + std::to_string(kConnectWait.count()) + " s";
    if (*answer != 0)
        return broker + " " + RefusalText(*answer);
    if (m_library->mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
        return "cannot start the MQTT client's thread";
    m_looping = true;
    return {};
}

std::optional<int> MqttPublisher::FirstAnswer() {
    const std::lock_guard lock(m_mutex);
    return m_firstAnswer;
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int code) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher.m_mutex);
        if (!publisher.m_firstAnswer)
            publisher.m_firstAnswer = code;
        publisher.m_connected = code == 0;
        if (code == 0 && publisher.m_wasLost) {
            publisher.m_wasLost = false;
            publisher.m_news.push_back(publisher.m_target.Url() + " is back; " +
                                       std::to_string(publisher.m_missedWhileAway) +
                                       " readings were not published while it was away");
            publisher.m_missedWhileAway = 0;
        }
    }
    publisher.m_changed.notify_all();
    if (code != 0)
        return;
    publisher.Send(AvailabilityTopic(publisher.m_target.prefix), "online", true);
    for (const MqttMessage& message : publisher.m_announcements)
        publisher.Send(message.topic, message.payload, message.retain);
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int code) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher.m_mutex);
        // Messages not acknowledged now never will be: the session is a clean one.
        publisher.m_unacknowledged = 0;
        if (publisher.m_connected && code != 0 && !publisher.m_wasLost) {
            publisher.m_wasLost = true;
            publisher.m_news.push_back(publisher.m_target.Url() +
                                       " went away; polling goes on and tries it again with growing pauses");
        }
        publisher.m_connected = false;
    }
    publisher.m_changed.notify_all();
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int) {
    auto& publisher = *static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher.m_mutex);
        if (publisher.m_unacknowledged > 0)
            --publisher.m_unacknowledged;
    }
    publisher.m_changed.notify_all();
}

bool MqttPublisher::Send(const std::string& topic, const std::string& payload, bool retain) {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_connected)
            return false;
        ++m_unacknowledged;
    }
    const int sent = m_library->mosquitto_publish(
        m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (sent == MOSQ_ERR_SUCCESS)
        return true;
    const std::lock_guard lock(m_mutex);
    --m_unacknowledged;
    return false;
}

void MqttPublisher::Publish(const Reading& reading) {
    bool published = true;
    for (const MqttMessage& message : ReadingMessages(m_target.prefix, reading))
        published = Send(message.topic, message.payload, message.retain) && published;
    if (published)
        return;
    ++m_missed;
    const std::lock_guard lock(m_mutex);
    ++m_missedWhileAway;
}

std::vector<std::string> MqttPublisher::TakeNews() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_news, {});
}

} // namespace hq5n::mqtt
