/*
 * Queues messages for the broker in memory and gives them out one at a time. An entry leaves when
 * its last message is taken, and a reading counts as waiting until then. Nothing here locks, so
 * callers must take turns.
 */
#include "mqtt/outbox.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace hq5n::mqtt {

void Outbox::AddReading(std::vector<MqttMessage> messages) {
    m_entries.push_back({std::move(messages)});
    ++m_readings;
    if (m_readings > m_capacity)
        DropOldest();
}

void Outbox::AddOther(std::vector<MqttMessage> messages) {
    if (!messages.empty())
        m_entries.push_back({std::move(messages), 0, false});
}

void Outbox::PutBack(std::vector<MqttMessage> messages) {
    if (!messages.empty())
        m_entries.push_front({std::move(messages), 0, false});
}

// With room for two, and A begun, B and C waiting, B goes: its restore messages are put ahead of
// C's, the count falls from 3 to 2 and one more is dropped.
void Outbox::DropOldest() {
    const auto oldest = std::find_if(m_entries.begin(), m_entries.end(),
                                     [](const Entry& entry) { return entry.reading && entry.next == 0; });
    // Of the three or more readings waiting, only the first may have begun: this one is never the
    // newest.
    const auto after = std::next(oldest);
    std::vector<MqttMessage> kept;
    for (MqttMessage& message : oldest->messages)
        if (message.restore)
            kept.push_back(std::move(message));
    after->messages.insert(after->messages.begin(), std::make_move_iterator(kept.begin()),
                           std::make_move_iterator(kept.end()));
    m_entries.erase(oldest);
    --m_readings;
    ++m_dropped;
}

std::optional<MqttMessage> Outbox::Next() {
    while (!m_entries.empty()) {
        Entry& front = m_entries.front();
        std::optional<MqttMessage> next;
        if (front.next < front.messages.size())
            next = std::move(front.messages[front.next++]);
        // Checked after the take, so the entry goes with its last message; an entry that had none
        // is removed and the loop moves on to the next.
        if (front.next == front.messages.size()) {
            m_readings -= front.reading ? 1 : 0;
            m_entries.pop_front();
        }
        if (next)
            return next;
    }
    return std::nullopt;
}

std::size_t Outbox::TakeDropped() { return std::exchange(m_dropped, 0); }

} // namespace hq5n::mqtt
