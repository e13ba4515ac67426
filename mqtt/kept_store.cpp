/*
 * Keeps MQTT messages in an SQLite file so that they outlive the run. Open takes a lock file,
 * opens the database, puts a broken one aside, prepares the statements and counts what is there.
 * Add then appends rows and drops old readings beyond the limits, After gives rows out in order of
 * id, and Remove deletes them by id. Counters of rows, readings and bytes are held in memory and
 * adjusted as rows come and go; once the store is open, they and the connection are used under
 * m_mutex.
 */
#include "mqtt/kept_store.h"

#include "language/translation.h"
#include "mqtt/state_folder.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace hq5n::mqtt {

using language::Tr;

namespace {

// A message's flags in its row.
constexpr std::uint8_t kRetain = 1;
// A bit of its own, so that a message with both flags is stored as 3. The values are on disk:
// changing them would misread rows already kept.
constexpr std::uint8_t kRestore = 2;

// Four bytes, lowest first, whatever the machine's own order: 300 is written as 2C 01 00 00.
void PutLength(std::string& bytes, std::size_t length) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
}

// Per message: one flag byte, the topic's length and text, the payload's length and text. A
// retained message with topic "a/b" and payload "1" takes 1 + 4 + 3 + 4 + 1 = 13 bytes. Lengths
// come before the texts, so a payload may hold any byte, zero included.
std::string Encode(const std::vector<MqttMessage>& messages) {
    std::string bytes;
    for (const MqttMessage& message : messages) {
        bytes.push_back(static_cast<char>((message.retain ? kRetain : 0) | (message.restore ? kRestore : 0)));
        PutLength(bytes, message.topic.size());
        bytes += message.topic;
        PutLength(bytes, message.payload.size());
        bytes += message.payload;
    }
    return bytes;
}

// The messages of a row, as far as they are whole: a damaged row gives what precedes the damage.
std::vector<MqttMessage> Decode(std::string_view bytes) {
    std::vector<MqttMessage> messages;
    // Cuts the next bytes off the front, or gives nothing if fewer are left, which catches a
    // damaged length that points past the end. The result is a view into the row, not a copy.
    const auto take = [&](std::size_t count) -> std::optional<std::string_view> {
        if (bytes.size() < count)
            return std::nullopt;
        const std::string_view taken = bytes.substr(0, count);
        bytes.remove_prefix(count);
        return taken;
    };
    const auto length = [&]() -> std::optional<std::size_t> {
        const auto raw = take(4);
        if (!raw)
            return std::nullopt;
        std::size_t value = 0;
        // Starts from the last byte, the highest: 2C 01 00 00 gives 0, 0, 1 and then 1 * 256 + 44
        // = 300.
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>((*raw)[static_cast<std::size_t>(i)]);
        return value;
    };
    while (!bytes.empty()) {
        const auto flags = take(1);
        const auto topicLength = length();
        // Each part is taken only if the one before it was whole, so checking the payload alone
        // covers them all. An empty payload is still a value and passes.
        const auto topic = topicLength ? take(*topicLength) : std::nullopt;
        const auto payloadLength = topic ? length() : std::nullopt;
        const auto payload = payloadLength ? take(*payloadLength) : std::nullopt;
        if (!payload)
            break;
        const auto bits = static_cast<std::uint8_t>((*flags)[0]);
        messages.push_back(
            {std::string(*topic), std::string(*payload), (bits & kRetain) != 0, (bits & kRestore) != 0});
    }
    return messages;
}

std::string Problem(sqlite3* db) { return sqlite3_errmsg(db); }

// The database at `path`, in write-ahead mode, each commit synced: what the reader was told is
// kept outlives a power cut. Held exclusively, as the run holds the file anyway: no lock taken and
// given back for every transaction. A file that is no database fails as Invalid.
protocol::Result<sqlite3*> OpenDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    auto kind = protocol::FailureKind::System;
    // NOMUTEX leaves out SQLite's own lock on the connection, so calls from several threads have
    // to be kept apart by m_mutex.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        // AUTOINCREMENT does not give out an id again, even after the newest row is deleted. Ids
        // therefore follow age, which After and DropOldest rely on.
        const int made = sqlite3_exec(db,
                                      "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; "
                                      "PRAGMA synchronous=FULL; "
                                      "CREATE TABLE IF NOT EXISTS kept(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "reading INTEGER NOT NULL, messages BLOB NOT NULL);",
                                      nullptr, nullptr, nullptr);
        if (made == SQLITE_OK)
            return db;
        // Only these two results let Open put the file aside; a full disk or a missing permission
        // stays a System failure and leaves the file where it is.
        if (made == SQLITE_NOTADB || made == SQLITE_CORRUPT)
            kind = protocol::FailureKind::Invalid;
    }
    // The text belongs to the connection, so it is copied before the close. SQLite leaves the
    // handle null only when it had no memory for one.
    protocol::Failure failure{kind, db ? Problem(db) : std::strerror(ENOMEM)};
    sqlite3_close(db);
    return failure;
}

} // namespace

// Host, port and prefix are all part of the name, so a second port on the same host gets a file,
// and with it a lock, of its own.
protocol::Result<std::string> KeptStorePath(const MqttTarget& target) {
    return StateFile(FileNamePart(target.host) + "_" + std::to_string(target.port) + "_" +
                     FileNamePart(target.prefix) + ".outbox");
}

protocol::Result<std::unique_ptr<KeptStore>> KeptStore::Open(const std::string& path, Limits limits) {
    // The lock is on a file beside the database, so it stays in place when the database itself is
    // renamed below.
    const std::string lockPath = path + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return protocol::Failure{protocol::KindOfErrno(errno),
                                 Tr("cannot open {1}: {2}", {lockPath, std::strerror(errno)})};
    // Does not wait for another holder. The kernel drops the lock when its holder ends, even in a
    // crash, so a lock file left behind does not keep the next run out.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Zeroed and read one byte short of its size, so the text is terminated whatever the file
        // holds.
        char pid[32] = {};
        const ssize_t length = pread(lock, pid, sizeof pid - 1, 0);
        close(lock);
        return protocol::Failure{
            protocol::FailureKind::InUse,
            length > 0
                ? Tr("the readings kept for this broker and prefix ({1}) are another running hq5n-query's "
                     "(pid {2}): each reader publishes under a prefix of its own",
                     {path, std::string(pid, std::strcspn(pid, "\n"))})
                : Tr("the readings kept for this broker and prefix ({1}) are another running hq5n-query's: "
                     "each reader publishes under a prefix of its own",
                     {path})};
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, pid.data(), pid.size(), 0) < 0) {
        // The pid only names the holder to whoever is kept out; the lock itself holds.
    }

    std::optional<std::string> note;
    protocol::Result<sqlite3*> db = OpenDatabase(path);
    if (!db && db.Error().kind == protocol::FailureKind::Invalid) {
        // A file that is not a database (or no longer one) would keep every later run from keeping
        // anything: it is put aside, for whoever wants to look at it, and a fresh one begun.
        const std::string aside = path + ".unreadable-" + std::to_string(std::time(nullptr));
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        // The write-ahead log and its index belong to the old database and must not be left beside
        // the new one, where SQLite would look for its own.
        for (const char* companion : {"-wal", "-shm"})
            std::filesystem::remove(path + companion, error);
        note = Tr("{1} could not be read ({2}); it was put aside as {3} and a new one begun",
                  {path, db.Reason(), aside});
        // Tried once more only: a second failure of whatever kind is returned below.
        db = OpenDatabase(path);
    }
    if (!db) {
        // No store owns the lock yet, so it is released by hand. From the constructor call on, the
        // destructor releases both lock and database, also when Prepare fails.
        close(lock);
        return protocol::Failure{protocol::FailureKind::System,
                                 Tr("cannot keep readings in {1}: {2}", {path, db.Reason()})};
    }
    std::unique_ptr<KeptStore> store(new KeptStore(path, limits, *db, lock));
    if (!store->Prepare())
        return protocol::Failure{protocol::FailureKind::System,
                                 Tr("cannot keep readings in {1}: {2}", {path, Problem(*db)})};
    store->m_note = std::move(note);
    // The table is counted once, here; later changes adjust the counters, so checking the limits
    // needs no scan of the table.
    sqlite3_stmt* count = store->m_count;
    if (sqlite3_step(count) == SQLITE_ROW) {
        store->m_rows = static_cast<std::size_t>(sqlite3_column_int64(count, 0));
        store->m_readings = static_cast<std::size_t>(sqlite3_column_int64(count, 1));
        store->m_bytes = static_cast<std::size_t>(sqlite3_column_int64(count, 2));
    }
    sqlite3_reset(count);
    return store;
}

KeptStore::KeptStore(std::string path, Limits limits, sqlite3* db, int lock)
    : m_path(std::move(path))
    , m_limits(limits)
    , m_db(db)
    , m_lock(lock) {}

// Statements go first, because sqlite3_close refuses a connection that still has some. The lock
// goes last, so that another reader cannot get in while the database is still open.
KeptStore::~KeptStore() {
    for (sqlite3_stmt* statement : Statements())
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
    close(m_lock);
}

// Every statement made once, at the start: a reading kept costs no SQL parsed.
bool KeptStore::Prepare() {
    // m_drop looks only at rows with reading = 1, so other rows are not dropped for space. The
    // RETURNING parts give back what the counters need, without a query before the delete.
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&m_begin, "BEGIN IMMEDIATE"},
        {&m_commit, "COMMIT"},
        {&m_rollback, "ROLLBACK"},
        {&m_synced, "PRAGMA synchronous=FULL"},
        {&m_unsynced, "PRAGMA synchronous=NORMAL"},
        {&m_insert, "INSERT INTO kept(reading, messages) VALUES(?, ?)"},
        {&m_select, "SELECT id, reading, messages FROM kept WHERE id > ? ORDER BY id LIMIT ?"},
        {&m_remove, "DELETE FROM kept WHERE id = ? RETURNING reading, length(messages)"},
        {&m_drop, "DELETE FROM kept WHERE id = (SELECT MIN(id) FROM kept WHERE reading = 1 AND id > ?) "
                  "RETURNING length(messages)"},
        {&m_count,
         "SELECT COUNT(*), COALESCE(SUM(reading), 0), COALESCE(SUM(length(messages)), 0) FROM kept"},
    };
    for (const auto& [statement, sql] : statements)
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
            return false;
    return true;
}

// Has to name every statement that Prepare makes: one left out would not be finalized, and the
// destructor's close would be refused.
std::array<sqlite3_stmt*, 10> KeptStore::Statements() const {
    return {m_begin,  m_commit, m_rollback, m_synced, m_unsynced,
            m_insert, m_select, m_remove,   m_drop,   m_count};
}

bool KeptStore::Run(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result == SQLITE_DONE || result == SQLITE_ROW;
}

// Deletes the oldest reading with an id above `handed`; rows up to that id are spared. Returns 1,
// or 0 if no such reading is left. The caller holds m_mutex and has a transaction open.
std::size_t KeptStore::DropOldest(std::int64_t handed) {
    sqlite3_bind_int64(m_drop, 1, handed);
    std::size_t dropped = 0;
    if (sqlite3_step(m_drop) == SQLITE_ROW) {
        --m_rows;
        --m_readings;
        m_bytes -= std::min(m_bytes, static_cast<std::size_t>(sqlite3_column_int64(m_drop, 0)));
        dropped = 1;
    }
    sqlite3_reset(m_drop);
    return dropped;
}

// All rows go in within one transaction, so either the whole batch is kept or none of it. Returns
// how many readings were dropped to make room.
protocol::Result<std::size_t> KeptStore::Add(const std::vector<KeptRow>& rows, std::int64_t handed) {
    const std::lock_guard lock(m_mutex);
    if (!Run(m_begin))
        return protocol::Failure{protocol::FailureKind::System, Problem(m_db)};
    // Added up in copies, so a failed insert leaves the members as they were.
    std::size_t readings = m_readings;
    std::size_t bytes = m_bytes;
    bool failed = false;
    for (const KeptRow& row : rows) {
        const std::string encoded = Encode(row.messages);
        sqlite3_bind_int(m_insert, 1, row.reading ? 1 : 0);
        // SQLITE_STATIC makes SQLite use the buffer without copying it; `encoded` has to live
        // until Run is done, as it does here.
        sqlite3_bind_blob(m_insert, 2, encoded.data(), static_cast<int>(encoded.size()), SQLITE_STATIC);
        failed = !Run(m_insert);
        if (failed)
            break;
        readings += row.reading ? 1 : 0;
        bytes += encoded.size();
    }
    if (failed) {
        // Copied before the rollback, which replaces the connection's last message.
        const std::string problem = Problem(m_db);
        Run(m_rollback);
        return protocol::Failure{protocol::FailureKind::System, problem};
    }
    m_rows += rows.size();
    m_readings = readings;
    m_bytes = bytes;
    std::size_t dropped = 0;
    // With a limit of 3 readings, 2 kept and 2 added make 4, so one is dropped. Over the byte
    // limit the loop goes on only while there are readings, as nothing else can be dropped. The
    // rows just added may be dropped too.
    while (m_readings > m_limits.readings || (m_bytes > m_limits.bytes && m_readings > 0)) {
        const std::size_t one = DropOldest(handed);
        // What remains is spared by `handed`: the store stays over its limit for now, and without
        // this break the loop would not end.
        if (one == 0)
            break;
        dropped += one;
    }
    if (!Run(m_commit)) {
        const std::string problem = Problem(m_db);
        Run(m_rollback);
        return protocol::Failure{protocol::FailureKind::System, problem};
    }
    return dropped;
}

// Gives up to `limit` rows with ids above `id`, oldest first. Passing the last id received gives
// the next batch, and 0 begins at the start, as ids count from 1.
std::vector<KeptRow> KeptStore::After(std::int64_t id, std::size_t limit) {
    const std::lock_guard lock(m_mutex);
    std::vector<KeptRow> rows;
    sqlite3_bind_int64(m_select, 1, id);
    sqlite3_bind_int64(m_select, 2, static_cast<sqlite3_int64>(limit));
    while (sqlite3_step(m_select) == SQLITE_ROW) {
        // SQLite gives a null pointer for an empty blob, which is what a row without messages has;
        // it decodes to an empty list. Decode copies the texts, so the rows stay valid after the
        // reset.
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(m_select, 2));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_select, 2));
        rows.push_back({sqlite3_column_int64(m_select, 0), sqlite3_column_int(m_select, 1) != 0,
                        Decode(blob ? std::string_view(blob, size) : std::string_view())});
    }
    sqlite3_reset(m_select);
    return rows;
}

void KeptStore::Remove(const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return;
    const std::lock_guard lock(m_mutex);
    // Not synced: a row the broker has taken that a power cut brings back is sent once more, which
    // QoS 1 allows; a row kept that it took away would be lost.
    Run(m_unsynced);
    // One transaction for the whole list, rather than a commit for each id.
    Run(m_begin);
    for (const std::int64_t id : ids) {
        sqlite3_bind_int64(m_remove, 1, id);
        // An id that is no longer there, or comes twice in the list, returns no row and leaves the
        // counters alone.
        if (sqlite3_step(m_remove) == SQLITE_ROW) {
            --m_rows;
            m_readings -= std::min<std::size_t>(m_readings, sqlite3_column_int(m_remove, 0) != 0 ? 1 : 0);
            m_bytes -= std::min(m_bytes, static_cast<std::size_t>(sqlite3_column_int64(m_remove, 1)));
            while (sqlite3_step(m_remove) == SQLITE_ROW) {
            }
        }
        sqlite3_reset(m_remove);
    }
    Run(m_commit);
    // Back to full syncing for the next Add. Both switches stand outside the transaction, since
    // SQLite does not change this setting within one.
    Run(m_synced);
}

// Counts all rows, while Readings counts those marked as readings. Both take the lock, since
// another thread may be adding or removing.
std::size_t KeptStore::Rows() const {
    const std::lock_guard lock(m_mutex);
    return m_rows;
}

std::size_t KeptStore::Readings() const {
    const std::lock_guard lock(m_mutex);
    return m_readings;
}

} // namespace hq5n::mqtt
