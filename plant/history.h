#pragma once

#include "protocol/query_kind.h"
#include "protocol/result.h"
#include "reader/reading.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;

namespace hq5n::plant {

// The spans a trend is drawn over.
enum class Span { Hour, Day, Week, Year };
std::optional<Span> SpanNamed(std::string_view name);

// One point of a trend: a reading, or the mean, lowest and highest of the readings in a bucket of
// time. No mean is a gap: the readings there failed, or none was made.
struct TrendPoint {
    std::int64_t ms = 0; // since the epoch: the reading's time, or its bucket's start
    std::optional<double> mean;
    std::optional<double> low;
    std::optional<double> high;
};

// How long each tier keeps what it holds, counted back from the newest reading written: every
// reading for a day, one-minute means for a month, hourly ones for ten years. So the file's size
// is bounded whatever the uptime, as a round-robin database's is.
struct Retention {
    std::chrono::milliseconds readings = std::chrono::hours(24);
    std::chrono::milliseconds minutes = std::chrono::hours(24 * 31);
    std::chrono::milliseconds hours = std::chrono::hours(24 * 3653);
};

// Every quantity a poll read, in an SQLite database of its own in the state folder: what a trend
// of the plant's page is drawn from, and what outlives a restart. A poll never waits for it: a
// reading is handed to a thread of the history's own, which writes what came in batches. The
// unit is a setting, not a trend: it is not kept. One run holds the file at a time.
class History {
  public:
    static protocol::Result<std::unique_ptr<History>> Open(const std::string& path, Retention retention = {});
    // Writes what is still to be written.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void Add(const reader::Reading& reading);
    // Until everything added before is written.
    void Flush();
    // `kind`'s trend at `station` over `span` up to `end`, oldest first, with a gap wherever
    // readings are missing.
    std::vector<TrendPoint> Trend(std::uint8_t station, protocol::QueryKind kind, Span span,
                                  std::chrono::system_clock::time_point end) const;
    const std::string& Path() const { return m_path; }

  private:
    // One row of the tiers: a value, or a failed reading of the kind (none).
    struct Row {
        std::uint8_t station;
        protocol::QueryKind kind;
        std::int64_t ms;
        std::optional<double> value;
    };

    History(std::string path, Retention retention, sqlite3* writer, sqlite3* reader, int lock);
    void Write();
    bool WriteBatch(const std::vector<Row>& rows);
    void Prune(std::int64_t newest);

    std::string m_path;
    Retention m_retention;
    sqlite3* m_writer;
    sqlite3* m_reader; // the page's, apart from the writer's: a trend never waits for a batch
    int m_lock;
    mutable std::mutex m_readerMutex;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Row> m_queued;
    bool m_writing = false;  // a batch taken from m_queued is on its way to the disk
    bool m_flushing = false; // someone waits for what is queued
    bool m_stopping = false;
    std::set<std::pair<std::uint8_t, int>> m_series; // (station, kind) written: what pruning visits
    std::int64_t m_pruned = 0;                       // the newest time pruning last ran at
    std::thread m_thread;
};

} // namespace hq5n::plant
