#pragma once

#include "mqtt/messages.h"
#include "mqtt/target.h"
#include "protocol/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hq5n::mqtt {

// Where the readings kept for `target` live, in the state folder: one file per broker and prefix,
// since what is kept for one broker is nothing another should get.
protocol::Result<std::string> KeptStorePath(const MqttTarget& target);

// One row of what waits for the broker: a reading's messages, or messages that are no reading's
// (the opening, the closing, what a reading changed that is said on every connection).
struct KeptRow {
    std::int64_t id = 0;
    bool reading = true;
    std::vector<MqttMessage> messages;
};

// The outbox on disk, in an SQLite database, in the order its rows are to reach the broker. A row
// is committed (and synced) before it counts as kept, so a reader killed or a power cut keeps it;
// a row leaves only once every message of it is acknowledged. At most `readings` readings and
// `bytes` of them are kept: a row that finds it full pushes out the oldest reading not yet handed
// over. One run holds the file at a time. Safe to call from several threads.
class KeptStore {
  public:
    struct Limits {
        std::size_t readings;
        std::size_t bytes;
    };

    static protocol::Result<std::unique_ptr<KeptStore>> Open(const std::string& path, Limits limits);
    ~KeptStore();
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    // Keeps `rows` in one transaction; rows up to `handed` are on their way and never pushed out.
    // The readings pushed out, or why they could not be kept.
    protocol::Result<std::size_t> Add(const std::vector<KeptRow>& rows, std::int64_t handed);
    // The first `limit` rows after `id`, in order.
    std::vector<KeptRow> After(std::int64_t id, std::size_t limit);
    // Rows the broker has taken.
    void Remove(const std::vector<std::int64_t>& ids);

    std::size_t Readings() const;
    // Rows of any kind.
    std::size_t Rows() const;
    const std::string& Path() const { return m_path; }
    // What was said on opening: an earlier file that could not be read and was put aside.
    const std::optional<std::string>& Note() const { return m_note; }

  private:
    KeptStore(std::string path, Limits limits, sqlite3* db, int lock);
    bool Prepare();
    std::array<sqlite3_stmt*, 10> Statements() const;
    // Steps `statement` once and makes it ready for the next run: whether it ran.
    static bool Run(sqlite3_stmt* statement);
    std::size_t DropOldest(std::int64_t handed);

    std::string m_path;
    Limits m_limits;
    sqlite3* m_db;
    int m_lock;
    sqlite3_stmt *m_begin = nullptr, *m_commit = nullptr, *m_rollback = nullptr, *m_synced = nullptr,
                 *m_unsynced = nullptr, *m_insert = nullptr, *m_select = nullptr, *m_remove = nullptr,
                 *m_drop = nullptr, *m_count = nullptr;
    std::optional<std::string> m_note;
    mutable std::mutex m_mutex;
    std::size_t m_rows = 0;
    std::size_t m_readings = 0;
    std::size_t m_bytes = 0;
};

} // namespace hq5n::mqtt
