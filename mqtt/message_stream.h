#pragma once

#include "mqtt/discovery.h"
#include "mqtt/messages.h"
#include "protocol/query_kind.h"
#include "protocol/reply_verdict.h"
#include "reader/reading.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace hq5n::mqtt {

// What the reader tells the broker, reading by reading: each reading's values, and what the
// station's readings change besides: its availability, and with discovery the flows' configs
// once the station has said its flow unit, or another one.
class MessageStream {
  public:
    // After this many failed readings in a row a station is said to be offline.
    static constexpr int kFailuresUntilOffline = 3;

    // With `discovery`, the sensors are announced to Home Assistant as it says.
    MessageStream(std::string prefix, const std::vector<std::uint8_t>& stations,
                  std::vector<protocol::QueryKind> kinds, std::optional<Discovery> discovery);

    // What the first connection says before any reading: the reader online, every station offline
    // until it answers, and the discovery configs.
    std::vector<MqttMessage> Opening() const;
    // A reading's messages, after what it changed.
    std::vector<MqttMessage> For(const reader::Reading& reading);
    // What the reader says as its last word.
    MqttMessage Closing() const;

  private:
    struct Station {
        std::uint8_t number;
        bool online = false;
        int failedInARow = 0;
        std::optional<protocol::UnitCode> flowUnit;
        std::deque<std::chrono::system_clock::time_point> failures; // of the last hour
        int failuresSaid = -1;
    };
    MqttMessage StationAvailability(const Station& station) const;

    std::string m_prefix;
    std::vector<protocol::QueryKind> m_kinds;
    std::optional<Discovery> m_discovery;
    std::vector<Station> m_stations;
};

} // namespace hq5n::mqtt
