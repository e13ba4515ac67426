#pragma once

#include "mqtt/messages.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace hq5n::mqtt {

// What waits for the broker, in the order it is to arrive: each reading's messages together, at
// most `capacity` readings of them. A reading that finds it full pushes out the oldest one not yet
// begun, which is counted; what that one carried to be said on every connection goes on with the
// reading after it, so that a station's availability and configs are never lost with it.
class Outbox {
  public:
    // Room for two readings at least: the one going out and the one coming in.
    explicit Outbox(std::size_t capacity)
        : m_capacity(std::max<std::size_t>(capacity, 2)) {}

    void AddReading(std::vector<MqttMessage> messages);
    // Messages that are no reading's, never pushed out: the opening, the closing.
    void AddOther(std::vector<MqttMessage> messages);
    // Ahead of everything: what was handed to a connection that was lost before it acknowledged.
    void PutBack(std::vector<MqttMessage> messages);

    std::optional<MqttMessage> Next();
    bool Empty() const { return m_entries.empty(); }
    // Readings waiting, whole or in part.
    std::size_t Readings() const { return m_readings; }
    // Readings pushed out since the last call.
    std::size_t TakeDropped();

  private:
    struct Entry {
        std::vector<MqttMessage> messages;
        std::size_t next = 0; // the first not yet taken
        bool reading = true;
    };
    void DropOldest();

    std::size_t m_capacity;
    std::deque<Entry> m_entries;
    std::size_t m_readings = 0;
    std::size_t m_dropped = 0;
};

} // namespace hq5n::mqtt
