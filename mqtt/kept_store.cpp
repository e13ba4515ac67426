#include "mqtt/kept_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace hq5n::mqtt {

namespace {

// A message's flags in its row.
constexpr std::uint8_t kRetain = 1;
constexpr std::uint8_t kRestore = 2;

void PutLength(std::string& bytes, std::size_t length) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
}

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
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>((*raw)[static_cast<std::size_t>(i)]);
        return value;
    };
    while (!bytes.empty()) {
        const auto flags = take(1);
        const auto topicLength = length();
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

// Characters of a host name or prefix that may stand in a file name as they are.
std::string FileNamePart(std::string_view text) {
    std::string part;
    for (const char c : text)
        part.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c
                       : c == '/'                                                                      ? '+'
                                                                                                       : '_');
    return part;
}

std::string Problem(sqlite3* db) { return sqlite3_errmsg(db); }

// A statement, finalised when it goes.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* operator*() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }

  private:
    sqlite3_stmt* m_statement = nullptr;
};

// The database at `path`, in write-ahead mode, each commit synced: what the reader was told is
// kept outlives a power cut. Nothing, and in `problem` why, when it cannot be used.
sqlite3* OpenDatabase(const std::string& path, std::string& problem, bool& unreadable) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const int made = sqlite3_exec(db,
                                      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                                      "CREATE TABLE IF NOT EXISTS kept(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "reading INTEGER NOT NULL, messages BLOB NOT NULL);",
                                      nullptr, nullptr, nullptr);
        if (made == SQLITE_OK)
            return db;
        unreadable = made == SQLITE_NOTADB || made == SQLITE_CORRUPT;
    }
    problem = db ? Problem(db) : std::strerror(ENOMEM);
    sqlite3_close(db);
    return nullptr;
}

} // namespace

protocol::Result<std::string> KeptStorePath(const MqttTarget& target) {
    std::filesystem::path folder;
    if (const char* service = std::getenv("STATE_DIRECTORY"); service && *service) {
        // systemd names every directory of StateDirectory=, separated by colons; the first is ours.
        const std::string_view all(service);
        folder = std::string(all.substr(0, all.find(':')));
    } else if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        folder = std::filesystem::path(state) / "hq5n";
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        folder = std::filesystem::path(home) / ".local" / "state" / "hq5n";
    } else {
        return protocol::Failure{"no folder to keep readings in: neither XDG_STATE_HOME nor HOME is set"};
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return protocol::Failure{"cannot make the folder " + folder.string() +
                                 " to keep readings in: " + error.message()};
    return (folder / (FileNamePart(target.host) + "_" + std::to_string(target.port) + "_" +
                      FileNamePart(target.prefix) + ".outbox"))
        .string();
}

protocol::Result<std::unique_ptr<KeptStore>> KeptStore::Open(const std::string& path, Limits limits) {
    const std::string lockPath = path + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return protocol::Failure{"cannot open " + lockPath + ": " + std::strerror(errno)};
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t length = pread(lock, pid, sizeof pid - 1, 0);
        close(lock);
        return protocol::Failure{
            "the readings kept for this broker and prefix (" + path + ") are another running hq5n-query's" +
            (length > 0 ? " (pid " + std::string(pid, std::strcspn(pid, "\n")) + ")" : "") +
            ": each reader publishes under a prefix of its own"};
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, pid.data(), pid.size(), 0) < 0) {
        // The pid only names the holder to whoever is kept out; the lock itself holds.
    }

    std::string problem;
    bool unreadable = false;
    std::optional<std::string> note;
    sqlite3* db = OpenDatabase(path, problem, unreadable);
    if (!db && unreadable) {
        // A file that is not a database (or no longer one) would keep every later run from keeping
        // anything: it is put aside, for whoever wants to look at it, and a fresh one begun.
        const std::string aside = path + ".unreadable-" + std::to_string(std::time(nullptr));
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        for (const char* companion : {"-wal", "-shm"})
            std::filesystem::remove(path + companion, error);
        note = path + " could not be read (" + problem + "); it was put aside as " + aside +
               " and a new one begun";
        db = OpenDatabase(path, problem, unreadable);
    }
    if (!db) {
        close(lock);
        return protocol::Failure{"cannot keep readings in " + path + ": " + problem};
    }
    std::unique_ptr<KeptStore> store(new KeptStore(path, limits, db, lock));
    store->m_note = std::move(note);
    Statement count(
        db, "SELECT COUNT(*), COALESCE(SUM(reading), 0), COALESCE(SUM(length(messages)), 0) FROM kept");
    if (count && sqlite3_step(*count) == SQLITE_ROW) {
        store->m_rows = static_cast<std::size_t>(sqlite3_column_int64(*count, 0));
        store->m_readings = static_cast<std::size_t>(sqlite3_column_int64(*count, 1));
        store->m_bytes = static_cast<std::size_t>(sqlite3_column_int64(*count, 2));
    }
    return store;
}

KeptStore::KeptStore(std::string path, Limits limits, sqlite3* db, int lock)
    : m_path(std::move(path))
    , m_limits(limits)
    , m_db(db)
    , m_lock(lock) {}

KeptStore::~KeptStore() {
    sqlite3_close(m_db);
    close(m_lock);
}

bool KeptStore::Exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::size_t KeptStore::DropOldest(std::int64_t handed) {
    Statement drop(m_db,
                   "DELETE FROM kept WHERE id = (SELECT MIN(id) FROM kept WHERE reading = 1 AND id > ?) "
                   "RETURNING length(messages)");
    if (!drop)
        return 0;
    sqlite3_bind_int64(*drop, 1, handed);
    if (sqlite3_step(*drop) != SQLITE_ROW)
        return 0;
    --m_rows;
    --m_readings;
    m_bytes -= std::min(m_bytes, static_cast<std::size_t>(sqlite3_column_int64(*drop, 0)));
    return 1;
}

protocol::Result<std::size_t> KeptStore::Add(const std::vector<KeptRow>& rows, std::int64_t handed) {
    const std::lock_guard lock(m_mutex);
    if (!Exec("BEGIN IMMEDIATE"))
        return protocol::Failure{Problem(m_db)};
    Statement insert(m_db, "INSERT INTO kept(reading, messages) VALUES(?, ?)");
    std::size_t readings = m_readings;
    std::size_t bytes = m_bytes;
    bool failed = !insert;
    for (const KeptRow& row : rows) {
        if (failed)
            break;
        const std::string encoded = Encode(row.messages);
        sqlite3_bind_int(*insert, 1, row.reading ? 1 : 0);
        sqlite3_bind_blob(*insert, 2, encoded.data(), static_cast<int>(encoded.size()), SQLITE_TRANSIENT);
        failed = sqlite3_step(*insert) != SQLITE_DONE;
        sqlite3_reset(*insert);
        readings += row.reading ? 1 : 0;
        bytes += encoded.size();
    }
    if (failed) {
        const std::string problem = Problem(m_db);
        Exec("ROLLBACK");
        return protocol::Failure{problem};
    }
    m_rows += rows.size();
    m_readings = readings;
    m_bytes = bytes;
    std::size_t dropped = 0;
    while (m_readings > m_limits.readings || (m_bytes > m_limits.bytes && m_readings > 0)) {
        const std::size_t one = DropOldest(handed);
        if (one == 0)
            break;
        dropped += one;
    }
    if (!Exec("COMMIT")) {
        const std::string problem = Problem(m_db);
        Exec("ROLLBACK");
        return protocol::Failure{problem};
    }
    return dropped;
}

std::vector<KeptRow> KeptStore::After(std::int64_t id, std::size_t limit) {
    const std::lock_guard lock(m_mutex);
    std::vector<KeptRow> rows;
    Statement select(m_db, "SELECT id, reading, messages FROM kept WHERE id > ? ORDER BY id LIMIT ?");
    if (!select)
        return rows;
    sqlite3_bind_int64(*select, 1, id);
    sqlite3_bind_int64(*select, 2, static_cast<sqlite3_int64>(limit));
    while (sqlite3_step(*select) == SQLITE_ROW) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(*select, 2));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(*select, 2));
        rows.push_back({sqlite3_column_int64(*select, 0), sqlite3_column_int(*select, 1) != 0,
                        Decode(blob ? std::string_view(blob, size) : std::string_view())});
    }
    return rows;
}

void KeptStore::Remove(const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return;
    const std::lock_guard lock(m_mutex);
    // Not synced: a row the broker has taken that a power cut brings back is sent once more, which
    // QoS 1 allows; a row kept that it took away would be lost.
    Exec("PRAGMA synchronous=NORMAL");
    Exec("BEGIN IMMEDIATE");
    {
        Statement remove(m_db, "DELETE FROM kept WHERE id = ? RETURNING reading, length(messages)");
        for (const std::int64_t id : ids) {
            if (!remove)
                break;
            sqlite3_bind_int64(*remove, 1, id);
            if (sqlite3_step(*remove) == SQLITE_ROW) {
                --m_rows;
                m_readings -= std::min<std::size_t>(m_readings, sqlite3_column_int(*remove, 0) != 0 ? 1 : 0);
                m_bytes -= std::min(m_bytes, static_cast<std::size_t>(sqlite3_column_int64(*remove, 1)));
                while (sqlite3_step(*remove) == SQLITE_ROW) {
                }
            }
            sqlite3_reset(*remove);
        }
    }
    Exec("COMMIT");
    Exec("PRAGMA synchronous=FULL");
}

std::size_t KeptStore::Rows() const {
    const std::lock_guard lock(m_mutex);
    return m_rows;
}

std::size_t KeptStore::Readings() const {
    const std::lock_guard lock(m_mutex);
    return m_readings;
}

} // namespace hq5n::mqtt
