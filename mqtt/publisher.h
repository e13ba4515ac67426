#pragma once

#include "mqtt/messages.h"
#include "mqtt/target.h"
#include "reader/reading.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace hq5n::mqtt {

struct MosquittoLibrary;

struct MqttCredentials {
    std::string username;
    std::string password;
};

// The broker's credentials: from `file` (the user name on its first line, the password on its
// second) or else from HQ5N_MQTT_USERNAME and HQ5N_MQTT_PASSWORD; none when neither gives any.
// Never from the command line, which every user of the machine can read. On a problem, `problem`
// says what it is, without the secret.
std::optional<MqttCredentials> LoadMqttCredentials(const std::optional<std::string>& file,
                                                   std::string& problem);

// Publishes readings to an MQTT broker with libmosquitto: QoS 1, each value retained, an
// availability topic with a last will. The network is served on a thread of libmosquitto's own,
// so a poll never waits for the broker: while it is away the connection is retried with growing
// pauses, and the readings it misses are counted.
class MqttPublisher {
  public:
    // `announcements` are published again on every connection, after "online".
    MqttPublisher(MqttTarget target, std::optional<std::string> caFile,
                  std::vector<MqttMessage> announcements = {});
    // Says "offline", lets what was published reach the broker (two seconds at most), disconnects.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // The first connection, awaited: empty, or why the broker could not be used.
    std::string Connect(const std::optional<MqttCredentials>& credentials);
    void Publish(const reader::Reading& reading);
    // What has become of the broker since the last call, a line each (lost, back, readings missed).
    std::vector<std::string> TakeNews();
    // Readings that could not be published because the broker was away.
    int Missed() const { return m_missed.load(); }

  private:
    static void OnConnect(mosquitto* client, void* self, int code);
    static void OnDisconnect(mosquitto* client, void* self, int code);
    static void OnPublish(mosquitto* client, void* self, int mid);
    std::optional<int> FirstAnswer();
    bool Send(const std::string& topic, const std::string& payload, bool retain);

    MqttTarget m_target;
    std::optional<std::string> m_caFile;
    std::vector<MqttMessage> m_announcements;
    const MosquittoLibrary* m_library = nullptr;
    mosquitto* m_client = nullptr;
    bool m_looping = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<int> m_firstAnswer; // the broker's answer to our first connection
    bool m_connected = false;
    bool m_wasLost = false;
    int m_unacknowledged = 0;
    std::vector<std::string> m_news;
    std::atomic<int> m_missed{0};
    int m_missedWhileAway = 0;
};

} // namespace hq5n::mqtt
