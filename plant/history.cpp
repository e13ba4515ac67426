/*
 * Keeps polled values in SQLite at three resolutions and turns them back into chart points. Add
 * makes rows of a reading and queues them under m_mutex; the thread running Write swaps the queue
 * out and gives it to WriteBatch, which stores each row, adds it to its minute and hour buckets
 * and lets Prune delete old rows, all in one transaction. Trend reads through a second connection
 * under a mutex of its own and marks gaps with WithGaps. Open has to take the lock and create the
 * tables before the thread starts, and the destructor joins the thread before closing the
 * connections.
 */
#include "plant/history.h"

#include "language/translation.h"
#include "plant/quantity_number.h"
#include "protocol/quantities.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hq5n::plant {

using namespace hq5n::protocol;
using std::chrono::milliseconds;

namespace {

// In milliseconds, like the times stored in the tables, the buckets and the span lengths.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
// Rows handed over that make the writer start a batch before its second is up.
constexpr std::size_t kBatch = 512;

// What each span is drawn from: a tier, its readings put in buckets of `bucket` ms (0: each
// reading as it is). A few hundred to some thousand points each, which a chart draws at once.
struct SpanFacts {
    Span span;
    std::string_view name;
    std::string_view tier;
    std::int64_t bucket;
    // Length over bucket gives the size of a chart: about 1440 points for a day, 1008 for a week
    // and 1460 for a year.
    std::int64_t length;
};
// clang-format off
constexpr std::array<SpanFacts, 4> kSpans = {{
    // span        name     tier        bucket        length
    {Span::Hour, "hour",  "readings", 0,            kHour},
    {Span::Day,  "day",   "minutes",  kMinute,      24 * kHour},
    {Span::Week, "week",  "minutes",  10 * kMinute, 7 * 24 * kHour},
    {Span::Year, "year",  "hours",    6 * kHour,    365 * 24 * kHour},
}};
// clang-format on

const SpanFacts& FactsOf(Span span) { return *std::ranges::find(kSpans, span, &SpanFacts::span); }

std::int64_t Ms(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
}

std::optional<double> Column(sqlite3_stmt* statement, int column) {
    // SQLite hands out NULL as 0.0 when asked for a double, so without this check a gap would be
    // drawn as a measured zero.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(statement, column);
}

// A gap wherever the points lie further apart than `step` allows: nothing was read there, and a
// line drawn across would say otherwise.
std::vector<TrendPoint> WithGaps(const std::vector<TrendPoint>& points, std::int64_t step) {
    std::vector<TrendPoint> out;
    out.reserve(points.size());
    for (const TrendPoint& point : points) {
        // The half step is slack for uneven spacing. With a step of 60000, points 120000 apart get
        // one empty point 60000 after the first; a longer silence also gets just one, which is
        // enough to break the line.
        if (!out.empty() && point.ms - out.back().ms > step + step / 2)
            out.push_back({out.back().ms + step, std::nullopt, std::nullopt, std::nullopt});
        out.push_back(point);
    }
    return out;
}

// The usual time between readings of one series: a poll's interval, whatever it was set to.
std::int64_t UsualStep(const std::vector<TrendPoint>& points) {
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < points.size(); ++i)
        steps.push_back(points[i].ms - points[i - 1].ms);
    // With fewer than two points there is nothing to measure, and WithGaps has no pair to compare,
    // so the value returned has no effect.
    if (steps.empty())
        return kHour;
    // The median rather than the mean, so that one long outage does not stretch the step. Steps of
    // 1000, 1000, 1000 and 60000 give 1000, hence 2000 from here, and WithGaps then sees a gap
    // above 3000.
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    // Twice the usual step, and some seconds at least: a reading a little late, or one after a
    // listen for a second device, is no gap. A failed reading is one of its own.
    return std::max<std::int64_t>(2 * steps[steps.size() / 2], 2000);
}

// WAL lets the reading connection work while a batch is being written. The primary key orders each
// table by station, kind and time, so one series over a stretch of time is one contiguous range,
// for Trend as for Prune. Buckets hold a count and a sum instead of a mean, because only those can
// be merged into longer buckets correctly.
constexpr char kSchema[] =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
    "CREATE TABLE IF NOT EXISTS readings(station INTEGER NOT NULL, kind INTEGER NOT NULL, t INTEGER NOT "
    "NULL, "
    "value REAL, PRIMARY KEY(station, kind, t)) WITHOUT ROWID; "
    "CREATE TABLE IF NOT EXISTS minutes(station INTEGER NOT NULL, kind INTEGER NOT NULL, t INTEGER NOT NULL, "
    "n INTEGER NOT NULL, sum REAL NOT NULL, low REAL, high REAL, PRIMARY KEY(station, kind, t)) WITHOUT "
    "ROWID; "
    "CREATE TABLE IF NOT EXISTS hours(station INTEGER NOT NULL, kind INTEGER NOT NULL, t INTEGER NOT NULL, "
    "n INTEGER NOT NULL, sum REAL NOT NULL, low REAL, high REAL, PRIMARY KEY(station, kind, t)) WITHOUT "
    "ROWID;";

// A bucket of a tier takes one more reading: its count and sum grow, and a value may be its lowest
// or highest; a failed reading adds nothing, so that a bucket of failures alone is a gap.
constexpr char kBucketUpsert[] =
    " (station, kind, t, n, sum, low, high) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6) "
    "ON CONFLICT(station, kind, t) DO UPDATE SET n = n + excluded.n, sum = sum + excluded.sum, "
    "low = CASE WHEN excluded.n = 0 THEN low WHEN n = 0 THEN excluded.low ELSE min(low, excluded.low) END, "
    "high = CASE WHEN excluded.n = 0 THEN high WHEN n = 0 THEN excluded.high ELSE max(high, excluded.high) "
    "END";

} // namespace

std::optional<Span> SpanNamed(std::string_view name) {
    // The names are matched exactly, case included; an unknown one gives no span instead of a
    // default.
    const auto found = std::ranges::find(kSpans, name, &SpanFacts::name);
    return found == kSpans.end() ? std::nullopt : std::optional(found->span);
}

protocol::Result<std::unique_ptr<History>> History::Open(const std::string& path, Retention retention) {
    const std::string lockPath = path + ".lock";
    // The file's existence means nothing, only the flock held on it does. The kernel drops that
    // when the process ends, so a crash leaves no stale lock behind.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return Failure{KindOfErrno(errno),
                       language::Tr("cannot open {1}: {2}", {lockPath, std::strerror(errno)})};
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return Failure{
            FailureKind::InUse,
            language::Tr("the history {1} is another running hq5n-query's, which reads the same port",
                         {path})};
    }
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    std::string problem;
    // The order matters: the writer creates the file and its tables, which the read-only
    // connection could not do. NOMUTEX turns off SQLite's own locking of a connection, so each may
    // be used by one thread at a time: the writer by Write's thread, the reader under
    // m_readerMutex.
    if (sqlite3_open_v2(path.c_str(), &writer,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(writer, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
        problem = writer ? sqlite3_errmsg(writer) : std::strerror(ENOMEM);
    if (!problem.empty()) {
        // A connection that failed to open may still have a handle to be closed, and closing a
        // null one does nothing, so both are closed whichever step failed.
        sqlite3_close(reader);
        sqlite3_close(writer);
        close(lock);
        return Failure{FailureKind::System,
                       language::Tr("cannot keep the history in {1}: {2}", {path, problem})};
    }
    sqlite3_busy_timeout(writer, 5000);
    sqlite3_busy_timeout(reader, 5000);
    std::unique_ptr<History> history(new History(path, retention, writer, reader, lock));
    sqlite3_stmt* series = nullptr;
    // Series written by earlier runs have to be known too, or the rows of a station no longer
    // polled would not be pruned. The hours table is asked because each row written also lands in
    // an hour bucket, and by default that tier is kept longest.
    if (sqlite3_prepare_v2(writer, "SELECT DISTINCT station, kind FROM hours", -1, &series, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(series) == SQLITE_ROW)
            history->m_series.emplace(static_cast<std::uint8_t>(sqlite3_column_int(series, 0)),
                                      sqlite3_column_int(series, 1));
    sqlite3_finalize(series);
    // Started last, since from here on the thread uses m_series and the writer connection without
    // a lock.
    history->m_thread = std::thread(&History::Write, history.get());
    return history;
}

History::History(std::string path, Retention retention, sqlite3* writer, sqlite3* reader, int lock)
    : m_path(std::move(path))
    , m_retention(retention)
    , m_writer(writer)
    , m_reader(reader)
    , m_lock(lock) {}

History::~History() {
    {
        // Set under the mutex, so that Write cannot check the flag, miss the change and then sleep
        // through the notification.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Write returns only once the queue is empty, so the join also waits for the last rows. The
    // connections must stay open until then, and the lock is released after both are closed.
    m_thread.join();
    sqlite3_close(m_reader);
    sqlite3_close(m_writer);
    close(m_lock);
}

void History::Add(const reader::Reading& reading) {
    const std::int64_t ms = Ms(reading.time);
    std::vector<Row> rows;
    for (const Quantity& quantity : reading.reply.Quantities())
        if (Numeric(quantity.kind))
            rows.push_back({reading.station, quantity.kind, ms, Number(quantity.value)});
    // A failed reading leaves an empty row for each numeric quantity it asked for, and for all of
    // them if it asked for QK_ALL; this is how the chart shows the failure as a gap.
    if (!reading.Succeeded())
        for (const QuantityFacts& facts : kQuantities)
            if (Numeric(facts.kind) && (reading.kind == facts.kind || reading.kind == QK_ALL))
                rows.push_back({reading.station, facts.kind, ms, std::nullopt});
    if (rows.empty())
        return;
    bool full = false;
    {
        const std::lock_guard lock(m_mutex);
        m_queued.insert(m_queued.end(), rows.begin(), rows.end());
        // Below this size nobody is woken: the writer's one-second wait picks the rows up. The
        // notification is sent after the mutex is released, so the woken thread does not run
        // straight into it.
        full = m_queued.size() >= kBatch;
    }
    if (full)
        m_changed.notify_all();
}

void History::Flush() {
    std::unique_lock lock(m_mutex);
    m_flushing = true;
    m_changed.notify_all();
    // An empty queue alone is not enough, because a batch already swapped out may still be on its
    // way to the disk.
    m_changed.wait(lock, [this] { return m_queued.empty() && !m_writing; });
    m_flushing = false;
}

void History::Write() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A batch a second at most: one transaction for what a second of polling brought.
        m_changed.wait_for(lock, std::chrono::seconds(1), [this] {
            return m_stopping || (m_flushing && !m_queued.empty()) || m_queued.size() >= kBatch;
        });
        // The result of the wait is ignored on purpose of the flow here: a timeout too goes on to
        // write whatever has been queued.
        if (m_queued.empty()) {
            // Checked only with nothing queued, so rows added before the stop are still written.
            if (m_stopping)
                return;
            continue;
        }
        std::vector<Row> rows;
        rows.swap(m_queued);
        // Set before the mutex is released; otherwise Flush could see an empty queue and no batch
        // under way while these rows are unwritten. During the write the mutex stays free, so Add
        // does not wait for the disk.
        m_writing = true;
        lock.unlock();
        WriteBatch(rows);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

bool History::WriteBatch(const std::vector<Row>& rows) {
    sqlite3_stmt* reading = nullptr;
    sqlite3_stmt* minute = nullptr;
    sqlite3_stmt* hour = nullptr;
    // Preparing stops at the first failure and leaves the later statements null, which finalizing
    // accepts.
    const bool prepared =
        sqlite3_prepare_v2(m_writer,
                           "INSERT OR REPLACE INTO readings(station, kind, t, value) VALUES(?, ?, ?, ?)", -1,
                           &reading, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_writer, (std::string("INSERT INTO minutes") + kBucketUpsert).c_str(), -1,
                           &minute, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_writer, (std::string("INSERT INTO hours") + kBucketUpsert).c_str(), -1, &hour,
                           nullptr) == SQLITE_OK;
    bool written = prepared && sqlite3_exec(m_writer, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    std::int64_t newest = 0;
    for (const Row& row : rows) {
        if (!written)
            break;
        const int kind = static_cast<int>(row.kind);
        sqlite3_bind_int(reading, 1, row.station);
        sqlite3_bind_int(reading, 2, kind);
        sqlite3_bind_int64(reading, 3, row.ms);
        if (row.value)
            sqlite3_bind_double(reading, 4, *row.value);
        else
            sqlite3_bind_null(reading, 4);
        written = sqlite3_step(reading) == SQLITE_DONE;
        // A statement has to be reset before it can be bound again for the next row.
        sqlite3_reset(reading);
        for (const auto& [statement, bucket] : {std::pair{minute, kMinute}, std::pair{hour, kHour}}) {
            sqlite3_bind_int(statement, 1, row.station);
            sqlite3_bind_int(statement, 2, kind);
            // Integer division rounds down to the start of the bucket: a time of 125000 falls in
            // the minute starting at 120000.
            sqlite3_bind_int64(statement, 3, row.ms / bucket * bucket);
            // A failed reading counts as 0 but still creates the bucket. Values 5, none and 3 in
            // one minute leave n = 2, sum = 8, low = 3 and high = 5.
            sqlite3_bind_int(statement, 4, row.value ? 1 : 0);
            sqlite3_bind_double(statement, 5, row.value.value_or(0.0));
            if (row.value)
                sqlite3_bind_double(statement, 6, *row.value);
            else
                sqlite3_bind_null(statement, 6);
            written = written && sqlite3_step(statement) == SQLITE_DONE;
            sqlite3_reset(statement);
        }
        m_series.emplace(row.station, kind);
        newest = std::max(newest, row.ms);
    }
    // Runs before the commit, so new rows and deletions take effect together.
    if (written)
        Prune(newest);
    written = written && sqlite3_exec(m_writer, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!written)
        sqlite3_exec(m_writer, "ROLLBACK", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* statement : {reading, minute, hour})
        sqlite3_finalize(statement);
    return written;
}

// Each tier lets go of what is older than it keeps, a series at a time along its key; once a
// minute of readings is enough.
void History::Prune(std::int64_t newest) {
    // Measured in the time of the readings, not of the clock. m_pruned starts at 0, so the first
    // batch after a start prunes at once.
    if (newest - m_pruned < kMinute)
        return;
    m_pruned = newest;
    for (const auto& [tier, kept] :
         {std::pair{"readings", m_retention.readings}, std::pair{"minutes", m_retention.minutes},
          std::pair{"hours", m_retention.hours}}) {
        // A table name cannot be bound as a parameter, so the tier is put into the text; it comes
        // from the fixed list above.
        sqlite3_stmt* prune = nullptr;
        if (sqlite3_prepare_v2(
                m_writer,
                (std::string("DELETE FROM ") + tier + " WHERE station = ? AND kind = ? AND t < ?").c_str(),
                -1, &prune, nullptr) != SQLITE_OK)
            continue;
        for (const auto& [station, kind] : m_series) {
            sqlite3_bind_int(prune, 1, station);
            sqlite3_bind_int(prune, 2, kind);
            sqlite3_bind_int64(prune, 3, newest - kept.count());
            sqlite3_step(prune);
            sqlite3_reset(prune);
        }
        sqlite3_finalize(prune);
    }
}

std::vector<TrendPoint> History::Trend(std::uint8_t station, QueryKind kind, Span span,
                                       std::chrono::system_clock::time_point end) const {
    const SpanFacts& facts = FactsOf(span);
    const std::string tier(facts.tier);
    // The mean is weighted by count: minutes with n = 60, sum = 120 and n = 30, sum = 150 give 270
    // / 90 = 3, where averaging their means would give 3.5. A bucket holding only failures has no
    // mean, as the CASE without ELSE yields NULL, and MIN and MAX skip NULLs. The start of the
    // span is excluded and its end included.
    const std::string sql =
        facts.bucket == 0
            ? "SELECT t, value, value, value FROM readings WHERE station = ?1 AND kind = ?2 AND t > ?3 AND t "
              "<= ?4 "
              "ORDER BY t"
            : "SELECT t / ?5 * ?5 AS b, CASE WHEN SUM(n) > 0 THEN SUM(sum) / SUM(n) END, MIN(low), MAX(high) "
              "FROM " +
                  tier + " WHERE station = ?1 AND kind = ?2 AND t > ?3 AND t <= ?4 GROUP BY b ORDER BY b";
    const std::int64_t last = Ms(end);
    std::vector<TrendPoint> points;
    const std::lock_guard lock(m_readerMutex);
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(m_reader, sql.c_str(), -1, &query, nullptr) != SQLITE_OK)
        return points;
    sqlite3_bind_int(query, 1, station);
    sqlite3_bind_int(query, 2, static_cast<int>(kind));
    sqlite3_bind_int64(query, 3, last - facts.length);
    sqlite3_bind_int64(query, 4, last);
    // Only the bucketed query has a fifth parameter.
    if (facts.bucket != 0)
        sqlite3_bind_int64(query, 5, facts.bucket);
    while (sqlite3_step(query) == SQLITE_ROW)
        points.push_back(
            {sqlite3_column_int64(query, 0), Column(query, 1), Column(query, 2), Column(query, 3)});
    sqlite3_finalize(query);
    // Raw readings have no fixed spacing, so theirs is estimated from the points; buckets lie
    // exactly one bucket apart.
    return WithGaps(points, facts.bucket == 0 ? UsualStep(points) : facts.bucket);
}

} // namespace hq5n::plant
