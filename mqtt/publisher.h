#pragma once

#include "mqtt/message_stream.h"
#include "mqtt/messages.h"
#include "mqtt/outbox.h"
#include "mqtt/target.h"
#include "protocol/result.h"
#include "reader/reading.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

namespace hq5n::mqtt {

struct MosquittoLibrary;

struct MqttCredentials {
    std::string username;
    std::string password;
};

// The broker's credentials: from `file` (the user name on its first line, the password on its
// second), else from the service's systemd credential "mqtt" in the same form, else from
// HQ5N_MQTT_USERNAME and HQ5N_MQTT_PASSWORD; none when none gives any.
// Never from the command line, which every user of the machine can read. On a problem, `problem`
// says what it is, without the secret.
std::optional<MqttCredentials> LoadMqttCredentials(const std::optional<std::string>& file,
                                                   std::string& problem);

// The pause before each attempt to reach a broker that went away: 1, 2, 4 … 30 s, then 30 s.
constexpr std::chrono::seconds RetryPause(int attempt) {
    return attempt >= 5 ? std::chrono::seconds(30) : std::chrono::seconds(1 << attempt);
}

// Publishes readings to an MQTT broker with libmosquitto: QoS 1, each value retained, an
// availability topic with a last will. A poll never waits for the broker: readings go into an
// outbox that a thread of the publisher's own empties as the broker acknowledges them. While the broker is
// away the outbox keeps the readings (an hour of ten stations polled every 5 s) and sends them, in order,
// when it is back.
class MqttPublisher {
  public:
    // Readings kept for a broker that is away.
    static constexpr std::size_t kKeptReadings = 10 * 3600 / 5;
    // Messages handed to libmosquitto and not yet acknowledged, at most: it keeps 20 of them on the
    // way to the broker (its window, paced by the acknowledgements) and the rest queued, sending
    // the next as each is acknowledged without waking anyone.
    static constexpr std::size_t kHandedOver = 200;

    MqttPublisher(MqttTarget target, std::optional<std::string> caFile, MessageStream stream);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // The first connection, awaited: why the broker could not be used, if it could not.
    protocol::Status Connect(const std::optional<MqttCredentials>& credentials);
    void Publish(const reader::Reading& reading);
    // Says "offline" and lets what is left reach the broker, as long as it keeps taking it.
    void Finish();
    // What has become of the broker since the last call, a line each (lost, back, readings dropped).
    std::vector<std::string> TakeNews();
    // Readings that were never published: pushed out of a full outbox, or left in it at the end.
    std::size_t Missed() const;

  private:
    struct InFlight {
        int mid;
        MqttMessage message;
    };

    static void OnConnect(mosquitto* client, void* self, int code);
    static void OnDisconnect(mosquitto* client, void* self, int code);
    static void OnPublish(mosquitto* client, void* self, int mid);
    protocol::Result<mosquitto*> NewClient();
    // Runs the connection, and makes a new one after each loss.
    void Serve();
    bool Reconnect();
    // Wakes the network thread to hand over what the outbox holds.
    void Knock();
    // The lines below want m_mutex held.
    void Lost();
    void Pump();
    void Remember(const MqttMessage& message);

    MqttTarget m_target;
    std::optional<std::string> m_caFile;
    std::optional<MqttCredentials> m_credentials;
    MessageStream m_stream; // the poll's own
    const MosquittoLibrary* m_library = nullptr;
    std::thread m_network;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_knocked{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    mosquitto* m_client = nullptr; // replaced by the network thread only, while not connected
    std::optional<int> m_answer;   // the broker's answer to the latest connection
    bool m_connected = false;
    bool m_stopping = false;
    bool m_wasLost = false;
    bool m_droppingSaid = false;
    int m_attempt = 0;
    std::size_t m_acknowledged = 0;
    Outbox m_outbox{kKeptReadings};
    std::deque<InFlight> m_inFlight;
    std::vector<MqttMessage> m_restore; // the latest of each message said on every connection
    std::vector<std::string> m_news;
    std::size_t m_missed = 0;
};

} // namespace hq5n::mqtt
