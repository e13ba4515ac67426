#pragma once

#include "mqtt/kept_store.h"
#include "mqtt/message_stream.h"
#include "mqtt/messages.h"
#include "mqtt/target.h"
#include "protocol/result.h"
#include "reader/reading.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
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
// Never from the command line, which every user of the machine can read. A failure says what is
// wrong, without the secret.
protocol::Result<std::optional<MqttCredentials>> LoadMqttCredentials(const std::optional<std::string>& file);

// The pause before each attempt to reach a broker that went away: 1, 2, 4 … 30 s, then 30 s.
constexpr std::chrono::seconds RetryPause(int attempt) {
    return attempt >= 5 ? std::chrono::seconds(30) : std::chrono::seconds(1 << attempt);
}

// How the publisher keeps readings for a broker that is away, and how long its end waits for one.
struct KeepingRules {
    // The readings kept at most, and their bytes: a day of ten stations polled every 10 s.
    std::size_t readings = 86400;
    std::size_t bytes = std::size_t{256} << 20;
    // How long the end of a run waits for a broker that is away to take what is kept.
    std::chrono::milliseconds linger{10000};
};

// Publishes readings to an MQTT broker with libmosquitto: QoS 1, each value retained, an
// availability topic with a last will. A poll never waits for the broker, nor for the disk: a
// reading goes to a thread of the publisher's own that keeps it on disk (KeptStore), and another
// hands what is kept to the broker, in order, and lets each row go once the broker has
// acknowledged all of it. A broker that is away, at start or later, is tried again and again;
// what is kept meanwhile outlives the run, and the next run sends it first.
class MqttPublisher {
  public:
    // Messages handed to libmosquitto and not yet acknowledged, at most: it keeps 20 of them on the
    // way to the broker (its window, paced by the acknowledgements) and the rest queued, sending
    // the next as each is acknowledged without waking anyone.
    static constexpr std::size_t kHandedOver = 200;

    MqttPublisher(MqttTarget target, std::optional<std::string> caFile, MessageStream stream,
                  KeepingRules rules);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Opens what is kept and tries the broker once, awaited: why the broker cannot be used, if it
    // refused or cannot be trusted. A broker not reached is tried again, and its readings kept.
    protocol::Status Start(const std::optional<MqttCredentials>& credentials);
    void Publish(const reader::Reading& reading);
    // Says the figures of serving the line's Modbus TCP clients, `json`, retained at PREFIX/serving
    // and said again on every connection, as the availability is: kept like a reading, never
    // pushed out by one.
    void PublishServing(const std::string& json);
    // Says "offline" and lets what is kept reach the broker: as long as it keeps taking it, or
    // until the linger is over while it is away. What is left stays kept for the next run.
    void Finish();
    // What has become of the broker and of what is kept since the last call, a line each.
    std::vector<std::string> TakeNews();
    // Readings that were never published and are not kept: pushed out of a full outbox, or
    // lost to a disk that could not keep them.
    std::size_t Missed() const;
    // Readings kept on disk that the broker has not taken yet.
    std::size_t Kept() const { return m_store ? m_store->Readings() : 0; }

  private:
    struct InFlight {
        int mid;
        std::int64_t row; // 0: said again on a connection, kept nowhere
        MqttMessage message;
    };

    static void OnConnect(mosquitto* client, void* self, int code);
    static void OnDisconnect(mosquitto* client, void* self, int code);
    static void OnPublish(mosquitto* client, void* self, int mid);
    protocol::Result<mosquitto*> NewClient();
    // Nothing when the broker took the first connection; otherwise why not: Unreached until the
    // broker can be reached, Denied for good (a refusal, a certificate not trusted).
    std::optional<protocol::Failure> FirstConnection();
    // Connects `client` to the broker's port within the connect wait, or until `stopping`:
    // MOSQ_ERR_SUCCESS, else libmosquitto's error (MOSQ_ERR_ERRNO with errno). The broker's
    // answer comes later, through OnConnect.
    int Connect(mosquitto* client, const std::function<bool()>& stopping);
    // Runs the connection, and makes a new one after each loss.
    void Serve();
    bool Reconnect();
    // Writes what the poll handed over to disk, batch by batch.
    void Keep();
    // Wakes the network thread to hand over what is kept.
    void Knock();
    // The lines below want m_mutex held.
    void Lost();
    void Pump();
    void Remember(const MqttMessage& message);
    bool AllDelivered() const;

    MqttTarget m_target;
    std::optional<std::string> m_caFile;
    std::optional<MqttCredentials> m_credentials;
    MessageStream m_stream; // the poll's own
    KeepingRules m_rules;
    const MosquittoLibrary* m_library = nullptr;
    std::unique_ptr<KeptStore> m_store;
    std::thread m_network;
    std::thread m_keeper;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_knocked{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    mosquitto* m_client = nullptr; // replaced by the network thread only, while not connected
    std::optional<int> m_answer;   // the broker's answer to the latest connection
    bool m_connected = false;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_wasLost = false;
    bool m_droppingSaid = false;
    int m_attempt = 0;
    std::size_t m_acknowledged = 0;
    // Handed over by the poll, not yet on disk; the keeper busy with a batch.
    std::vector<KeptRow> m_toKeep;
    bool m_keeping = false;
    // The network thread's: the last row handed over in full, rows read ahead and not yet handed,
    // each row on its way with its messages not yet acknowledged, and the rows the broker has taken.
    std::int64_t m_handed = 0;
    std::deque<KeptRow> m_ahead;
    std::size_t m_aheadNext = 0; // the first message of m_ahead.front() not yet handed
    std::map<std::int64_t, std::size_t> m_unacknowledged;
    std::vector<std::int64_t> m_taken;
    std::deque<MqttMessage> m_again; // what is said on every connection, before any row
    std::deque<InFlight> m_inFlight;
    std::vector<MqttMessage> m_restore; // the latest of each message said on every connection
    std::vector<std::string> m_news;
    std::size_t m_dropped = 0;
    std::size_t m_missed = 0;
};

} // namespace hq5n::mqtt
