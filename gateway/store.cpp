/*
 * Keeps events, commands, audit entries and card lists in one SQLite database and hands them back
 * in order. Appends from several threads are gathered into one transaction by whichever thread
 * finds no commit running; that commit numbers the events, advances last_seq_ and wakes those
 * waiting for new events. Writes go through db_ under lock_, while event, cursor and audit queries
 * use the second connection reader_ under read_lock_. Command and card list lookups stay on db_. A
 * Store comes from open() or open_read_only(), which check the schema and load the id and last
 * sequence number before handing it out.
 */
#include "store.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

namespace qelta::gateway {

namespace {

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // A failed prepare leaves s_ null, which ok() reports. Binding or stepping a null statement only
  // returns an error code from SQLite, so several methods bind first and ask ok() afterwards.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }
  bool ok() const { return s_ != nullptr; }
  // Parameters count from 1, while the result columns read by integer() and text() count from 0.
  void bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as the
    // document built in commit() may be passed.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(s_); }
  int64_t integer(int i) { return sqlite3_column_int64(s_, i); }
  std::string text(int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    // The byte count is asked after the text, so it matches the UTF-8 form and keeps embedded zero
    // bytes. A NULL column becomes an empty string.
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// The layout of the store's tables. 1: meta, events (with its host time index) and cursors, as
// the first release wrote them without a version (such a store is taken as version 1 at open).
// 2: also commands and audit (added to a store of version 1 when it is opened).
// 3: also card_lists and written_cards (added the same way).
constexpr int kSchemaVersion = 3;

// Whether the database is a store this gateway can use, or an empty one to make into a store.
bool check_schema(sqlite3* db, std::string& error) {
  // SQLite reports user_version 0 both for a new file and for a database that never set it, so 0
  // is settled below by looking at the tables.
  int version = 0;
  {
    Statement get(db, "PRAGMA user_version");
    if (!get.ok() || get.step() != SQLITE_ROW) {
      error = sqlite3_errmsg(db);
      return false;
    }
    version = static_cast<int>(get.integer(0));
  }
  // With kSchemaVersion 3, a store of version 4 is refused, while 1 to 3 pass and open() adds
  // whatever tables they lack.
  if (version > kSchemaVersion) {
    error = "the store's schema version " + std::to_string(version) + " is newer than this gateway's (" +
            std::to_string(kSchemaVersion) + "): open it with the gateway that wrote it";
    return false;
  }
  if (version > 0) return true;
  std::set<std::string> tables;
  {
    // SQLite's own tables are left out, such as the sqlite_sequence it creates for AUTOINCREMENT;
    // otherwise an empty database could look used.
    Statement list(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (!list.ok()) {
      error = sqlite3_errmsg(db);
      return false;
    }
    while (list.step() == SQLITE_ROW) tables.insert(list.text(0));
  }
  // Empty: a new store. The three tables: a store of the first release, taken as it is.
  if (tables.empty() || (tables.count("meta") && tables.count("events") && tables.count("cursors"))) return true;
  std::string names;
  for (const auto& t : tables) names += (names.empty() ? "" : ", ") + t;
  error = "not a gateway store (an SQLite database with the tables " + names + ")";
  return false;
}

// Gives 16 hex digits, padded with zeros, plus the terminator in 17 bytes. Two draws of the random
// device fill the upper and lower half of the 64-bit seed.
std::string random_id() {
  std::random_device device;
  std::mt19937_64 gen((static_cast<uint64_t>(device()) << 32) ^ device());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(gen()));
  return text;
}

}  // namespace

// Splits the time into whole seconds for the calendar and a remainder for the fraction: 1500 gives
// seconds 1 and remainder 500, so "1970-01-01T00:00:01.500Z".
std::string utc_text(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

// Tries a plain number, then a number with one unit letter, then a date. A date also starts with
// digits: for "2026-12-25T09:40:00" strtoll stops at the first "-", no unit matches, and the text
// falls through to sscanf. `out` is written only on success.
bool parse_since(const std::string& text, int64_t now, Since& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() && number >= 0) {
    if (*end == '\0') {
      out = {true, number};
      return true;
    }
    static const std::pair<char, int64_t> units[] = {{'s', 1000}, {'m', 60000}, {'h', 3600000}, {'d', 86400000}};
    for (const auto& [unit, ms] : units)
      if (end[0] == unit && end[1] == '\0') {
        // An age counts back from `now`: with now 1000000, "90s" gives 1000000 - 90 * 1000 =
        // 910000.
        out = {false, now - number * ms};
        return true;
      }
  }
  std::tm tm{};
  int consumed = 0;
  // The separator is matched but not stored, and %n does not add to the result, so a full match
  // returns 6. A text without seconds gives 5 and is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6)
    return false;
  // %n left the number of characters read in `consumed`, so whatever follows the seconds is seen
  // here; only nothing or a single "Z" is accepted.
  const std::string rest = text.substr(static_cast<size_t>(consumed));
  if (!rest.empty() && rest != "Z") return false;
  // std::tm counts years from 1900 and months from 0: December 2026 becomes year 126, month 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC; mktime would shift the result by the host's time zone.
  out = {false, static_cast<int64_t>(timegm(&tm)) * 1000};
  return true;
}

// Takes ownership of the connection. open_read_only() passes null, which leaves db_ unset.
Store::Store(sqlite3* db) : db_(db) {}

// sqlite3_close accepts null, so this also serves a store whose opening stopped halfway and one
// that has only a reader.
Store::~Store() {
  sqlite3_close(reader_);
  sqlite3_close(db_);
}

// Runs on the writing connection, so callers hold lock_ once the store is shared. `error` is
// touched only on failure.
bool Store::exec(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db_);
  // The message was allocated by SQLite and must go back through sqlite3_free, which ignores null.
  sqlite3_free(message);
  return false;
}

std::unique_ptr<Store> Store::open(const std::string& path, bool sync_full, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    // SQLite usually hands out a handle even when opening fails, to carry the error message, and
    // it still has to be closed.
    sqlite3_close(db);
    return nullptr;
  }
  // From here the Store owns the connection, so each early return below closes it.
  std::unique_ptr<Store> store(new Store(db));
  // A lock held by another connection is waited for up to 5 seconds before a statement fails as
  // busy.
  sqlite3_busy_timeout(db, 5000);
  // Runs before the setup, so that a database of some other program is refused before any table is
  // added to it.
  if (!check_schema(db, error)) return nullptr;
  // FULL flushes the log at each commit. NORMAL leaves that to checkpoints, so a power loss can
  // undo the latest commits without damaging the database. The journal mode has to change outside
  // a transaction, and user_version is written last, once the tables of that version exist.
  const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                            (sync_full ? "FULL" : "NORMAL") +
                            ";"
                            "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY, host_ms INTEGER NOT NULL,"
                            " device TEXT NOT NULL, doc TEXT NOT NULL);"
                            "CREATE INDEX IF NOT EXISTS events_host_ms ON events(host_ms);"
                            "CREATE TABLE IF NOT EXISTS cursors(sink TEXT PRIMARY KEY, seq INTEGER NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS unacknowledged(seq INTEGER PRIMARY KEY, device TEXT NOT NULL,"
                            " identity TEXT NOT NULL, telling INTEGER NOT NULL DEFAULT 0);"
                            "CREATE TABLE IF NOT EXISTS commands(request_id TEXT PRIMARY KEY, digest TEXT NOT NULL,"
                            " operator TEXT NOT NULL, device TEXT NOT NULL, command TEXT NOT NULL, state TEXT NOT NULL,"
                            " received_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL, request TEXT NOT NULL,"
                            " reply TEXT NOT NULL);"
                            "CREATE INDEX IF NOT EXISTS commands_state ON commands(state, received_ms);"
                            "CREATE TABLE IF NOT EXISTS audit(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " host_ms INTEGER NOT NULL, doc TEXT NOT NULL);"
                            "CREATE INDEX IF NOT EXISTS audit_host_ms ON audit(host_ms);"
                            "CREATE TABLE IF NOT EXISTS card_lists(device TEXT PRIMARY KEY, request_id TEXT NOT NULL,"
                            " digest TEXT NOT NULL, version INTEGER NOT NULL, received_ms INTEGER NOT NULL,"
                            " cards TEXT NOT NULL, status TEXT NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS written_cards(device TEXT NOT NULL, card TEXT NOT NULL,"
                            " pin_digest TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY(device, card));"
                            "PRAGMA user_version=" +
                            std::to_string(kSchemaVersion) + ";";
  if (!store->exec(setup.c_str(), error)) return nullptr;
  {
    Statement mode(db, "PRAGMA journal_mode");
    if (!mode.ok() || mode.step() != SQLITE_ROW || mode.text(0) != "wal") {
      error = "the database does not take write-ahead logging";
      return nullptr;
    }
  }
  {
    Statement get(db, "SELECT value FROM meta WHERE name = 'store_id'");
    if (get.ok() && get.step() == SQLITE_ROW) store->id_ = get.text(0);
  }
  // The id is made once and kept in meta. It prefixes the event keys, so changing it for an
  // existing store would give later events keys with a different prefix.
  if (store->id_.empty()) {
    store->id_ = random_id();
    Statement put(db, "INSERT INTO meta(name, value) VALUES('store_id', ?1)");
    put.bind(1, store->id_);
    if (put.step() != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      return nullptr;
    }
  }
  // Has to be loaded before the first append, because commit() numbers events from last_seq_ + 1.
  store->last_seq_ = highest_seq(db);
  // Opened after the setup, when the file exists, has its tables and is in WAL mode.
  if (sqlite3_open_v2(path.c_str(), &store->reader_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    error = store->reader_ ? sqlite3_errmsg(store->reader_) : "out of memory";
    return nullptr;
  }
  sqlite3_busy_timeout(store->reader_, 5000);
  return store;
}

// Takes the larger of the highest stored event and the last_seq that commit() keeps in meta. If
// pruning emptied events and last_seq is 120, the first part is 0, the result 120, and the next
// event gets 121. A failed query gives 0.
int64_t Store::highest_seq(sqlite3* db) {
  // The sequence never goes back, also after pruning: the highest number handed out is kept.
  Statement last(db,
                 "SELECT MAX(COALESCE((SELECT MAX(seq) FROM events), 0),"
                 " COALESCE((SELECT CAST(value AS INTEGER) FROM meta WHERE name = 'last_seq'), 0))");
  return last.ok() && last.step() == SQLITE_ROW ? last.integer(0) : 0;
}

std::unique_ptr<Store> Store::open_read_only(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // db_ stays null, so only methods that read through reader_ work on this store. The command and
  // card list lookups use db_ and are not among them.
  std::unique_ptr<Store> store(new Store(nullptr));
  store->reader_ = db;
  sqlite3_busy_timeout(db, 5000);
  if (!check_schema(db, error)) return nullptr;
  {
    // check_schema() accepts an empty database, since open() can fill it. Nothing may be created
    // here, so the three basic tables must already be there.
    Statement tables(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('meta', 'events', 'cursors')");
    if (!tables.ok() || tables.step() != SQLITE_ROW || tables.integer(0) != 3) {
      error = tables.ok() ? "not a gateway store (no events in it)" : sqlite3_errmsg(db);
      return nullptr;
    }
  }
  {
    Statement get(db, "SELECT value FROM meta WHERE name = 'store_id'");
    if (get.ok() && get.step() == SQLITE_ROW) store->id_ = get.text(0);
  }
  store->last_seq_ = highest_seq(db);
  return store;
}

// The ordered JSON type keeps the fields in the order they are set here. newest() looks for
// "$.card" in the stored text, so renaming that field would break its card filter.
std::string Store::document(const Origin& o, const Event& e, const std::string& key, int64_t seq, int64_t host_ms) {
  nlohmann::ordered_json j;
  j["key"] = key;
  j["seq"] = seq;
  j["gateway"] = o.gateway;
  j["site"] = o.site;
  j["device"] = o.device;
  j["family"] = o.family;
  j["address"] = o.address;
  j["channel"] = o.channel;
  j["event"] = e.code;
  // An absent value is written as null rather than left out, so the document has the same fields
  // for each event.
  j["kind"] = e.kind ? nlohmann::ordered_json(*e.kind) : nlohmann::ordered_json(nullptr);
  j["card"] = e.card;
  j["door"] = e.door ? nlohmann::ordered_json(*e.door) : nlohmann::ordered_json(nullptr);
  j["device_time"] = e.device_time.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.device_time);
  j["host_time"] = utc_text(host_ms);
  j["data"] = e.data;
  // Indent -1 keeps the document on one line. Bytes that are not valid UTF-8 are replaced; the
  // default handler would throw, here in the middle of commit().
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One caller's place in the queue. It points at the caller's own origin and events, which stay
// alive because append() does not return before `done` is set.
struct Store::Append {
  const Origin* origin = nullptr;
  const std::vector<Event>* events = nullptr;
  int64_t host_ms = 0;
  int64_t first_seq = 0;
  bool done = false, ok = false;
  std::string error;
};

// Blocks until this caller's events are committed or refused. If A is committing while B and C
// arrive, both queue up; when A ends, one of them commits B and C together and the other wakes to
// find its entry done. An empty list succeeds at once and leaves `first_seq` untouched.
bool Store::append(const Origin& origin, const std::vector<Event>& events, int64_t host_ms, std::string& error,
                   int64_t* first_seq) {
  if (events.empty()) return true;
  auto mine = std::make_shared<Append>();
  mine->origin = &origin;
  mine->events = &events;
  mine->host_ms = host_ms;
  std::unique_lock<std::mutex> q(queue_lock_);
  queue_.push_back(mine);
  while (!mine->done) {
    if (committing_) {
      committed_.wait(q);
      continue;
    }
    // This thread now commits for all that wait. Its own entry is still in the queue, because a
    // batch is marked done under the same lock that clears committing_, so one pass finishes the
    // loop.
    committing_ = true;
    std::vector<std::shared_ptr<Append>> batch;
    batch.swap(queue_);
    // Released during the disk work so that other threads can queue up for the next batch
    // meanwhile.
    q.unlock();
    std::string batch_error;
    bool ok;
    {
      std::lock_guard<std::mutex> g(lock_);
      ok = commit(batch, batch_error);
    }
    q.lock();
    // The batch is one transaction, so its members share one result: a failed insert for one fails
    // them all.
    for (auto& a : batch) {
      a->ok = ok;
      a->error = batch_error;
      a->done = true;
    }
    committing_ = false;
    // Wakes every waiter, since both the finished callers and the one that will commit the next
    // batch wait on this condition.
    committed_.notify_all();
  }
  error = mine->error;
  // Of use only when true is returned; after a failure it may hold a number that was rolled back.
  if (first_seq != nullptr) *first_seq = mine->first_seq;
  return mine->ok;
}

bool Store::commit(std::vector<std::shared_ptr<Append>>& batch, std::string& error) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not between the inserts.
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  // Counts in a local copy, so a rollback leaves last_seq_ alone and the numbers are given out
  // again. With last_seq_ 41 and appends of 2 and 3 events, they start at 42 and 44 and the batch
  // ends at 46.
  int64_t seq = last_seq_;
  bool good = true;
  {
    Statement insert(db_, "INSERT INTO events(seq, host_ms, device, doc) VALUES(?1, ?2, ?3, ?4)");
    Statement mark(db_, "INSERT INTO unacknowledged(seq, device, identity) VALUES(?1, ?2, ?3)");
    good = insert.ok() && mark.ok();
    for (const auto& a : batch) {
      a->first_seq = seq + 1;
      for (size_t i = 0; good && i < a->events->size(); ++i) {
        ++seq;
        // A statement that has been stepped must be reset before it takes new bindings for the
        // next row.
        sqlite3_reset(insert.get());
        insert.bind(1, seq);
        insert.bind(2, a->host_ms);
        insert.bind(3, a->origin->device);
        insert.bind(4, document(*a->origin, (*a->events)[i], id_ + ":" + std::to_string(seq), seq, a->host_ms));
        good = insert.step() == SQLITE_DONE;
        // An event its device still holds until it hears that the event is stored.
        if (good && (*a->events)[i].acknowledgement >= 0) {
          // A negative acknowledgement means there is nothing to tell the device, so no row is
          // made. `telling` starts at 0 through the column's default.
          sqlite3_reset(mark.get());
          mark.bind(1, seq);
          mark.bind(2, a->origin->device);
          mark.bind(3, identity((*a->events)[i]));
          good = mark.step() == SQLITE_DONE;
        }
      }
    }
    if (good) {
      // Stored in the same transaction as the events, so that the number survives a later prune().
      Statement last(db_, "INSERT OR REPLACE INTO meta(name, value) VALUES('last_seq', ?1)");
      last.bind(1, std::to_string(seq));
      good = last.ok() && last.step() == SQLITE_DONE;
    }
  }
  // A failed insert skips COMMIT. A failed COMMIT has already set `error` and can leave the
  // transaction open, so both cases roll back.
  if (!good || !exec("COMMIT", error)) {
    if (!good) error = sqlite3_errmsg(db_);
    std::string ignored;
    exec("ROLLBACK", ignored);
    return false;
  }
  {
    // last_seq_ is atomic, but it changes under wait_lock_ so that the notification cannot fall
    // between a waiter's check and its sleep in wait_after().
    std::lock_guard<std::mutex> w(wait_lock_);
    last_seq_ = seq;
  }
  appended_.notify_all();
  return true;
}

// `seq` itself is excluded, so passing the last number received gives the next page. A failed
// query looks the same as no events.
std::vector<StoredEvent> Store::after(int64_t seq, int limit) {
  std::lock_guard<std::mutex> g(read_lock_);
  std::vector<StoredEvent> out;
  Statement q(reader_, "SELECT seq, device, doc FROM events WHERE seq > ?1 ORDER BY seq LIMIT ?2");
  if (!q.ok()) return out;
  q.bind(1, seq);
  q.bind(2, static_cast<int64_t>(limit));
  while (q.step() == SQLITE_ROW) out.push_back({q.integer(0), q.text(1), q.text(2)});
  return out;
}

std::vector<StoredEvent> Store::newest(int64_t since, int64_t before, const std::string& device,
                                       const std::string& card, int limit) {
  std::lock_guard<std::mutex> g(read_lock_);
  std::vector<StoredEvent> out;
  // Each filter switches itself off in SQL: 0 for `before`, empty text for device and card. With
  // events up to 20, since 10, before 0 and limit 3 give 20, 19, 18.
  Statement q(reader_,
              "SELECT seq, device, doc FROM events WHERE seq > ?1 AND (?2 = 0 OR seq < ?2)"
              " AND (?3 = '' OR device = ?3) AND (?4 = '' OR json_extract(doc, '$.card') = ?4)"
              " ORDER BY seq DESC LIMIT ?5");
  if (!q.ok()) return out;
  q.bind(1, since);
  q.bind(2, before);
  q.bind(3, device);
  q.bind(4, card);
  q.bind(5, static_cast<int64_t>(limit));
  while (q.step() == SQLITE_ROW) out.push_back({q.integer(0), q.text(1), q.text(2)});
  return out;
}

// Made to be passed to after(): if the first event at or after the time is 57, this returns 56 and
// after(56) begins with 57.
int64_t Store::seq_before_time(int64_t host_ms) {
  std::lock_guard<std::mutex> g(read_lock_);
  Statement q(reader_, "SELECT MIN(seq) FROM events WHERE host_ms >= ?1");
  q.bind(1, host_ms);
  // MIN over no rows still returns one row, holding NULL. In that case the last number is
  // returned, so only events yet to come follow.
  if (q.ok() && q.step() == SQLITE_ROW && sqlite3_column_type(q.get(), 0) != SQLITE_NULL) return q.integer(0) - 1;
  return last_seq_;
}

int64_t Store::last_seq() { return last_seq_; }

// A sink without a stored cursor gets 0: it reads from the oldest event, and prune() deletes
// nothing while it is named.
int64_t Store::cursor(const std::string& sink) {
  std::lock_guard<std::mutex> g(read_lock_);
  Statement q(reader_, "SELECT seq FROM cursors WHERE sink = ?1");
  q.bind(1, sink);
  return q.ok() && q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

// Stores the number as given, also one lower than before, which makes the sink read those events
// again.
bool Store::set_cursor(const std::string& sink, int64_t seq) {
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, "INSERT OR REPLACE INTO cursors(sink, seq) VALUES(?1, ?2)");
  q.bind(1, sink);
  q.bind(2, seq);
  return q.ok() && q.step() == SQLITE_DONE;
}

int64_t Store::depth(const std::string& sink) {
  // cursor() takes read_lock_ itself and the mutex is not recursive, so it has to be called before
  // the lock below.
  const int64_t c = cursor(sink);
  std::lock_guard<std::mutex> g(read_lock_);
  Statement q(reader_, "SELECT COUNT(*) FROM events WHERE seq > ?1");
  q.bind(1, c);
  return q.ok() && q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

// Deletes up to the slowest sink: with last number 100 and cursors 80 and 95, events up to 80 go
// if they are also old enough. Without sinks, age alone decides among the events stored so far. A
// failure returns 0, like nothing to delete.
int64_t Store::prune(const std::vector<std::string>& sinks, int64_t older_than_ms) {
  int64_t delivered = last_seq();
  for (const auto& s : sinks) delivered = std::min(delivered, cursor(s));
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, "DELETE FROM events WHERE seq <= ?1 AND host_ms < ?2");
  q.bind(1, delivered);
  q.bind(2, older_than_ms);
  if (!q.ok() || q.step() != SQLITE_DONE) return 0;
  return sqlite3_changes(db_);
}

// Leaves out the sequence number and host time, which belong to the store and not to the event. An
// absent kind or door gives an empty part, distinct from 0. The text is saved in the
// unacknowledged table, so a new format would no longer match rows already there.
std::string Store::identity(const Event& e) {
  return std::to_string(e.code) + "|" + (e.kind ? std::to_string(*e.kind) : "") + "|" + e.card + "|" +
         (e.door ? std::to_string(*e.door) : "") + "|" + e.device_time + "|" + e.data;
}

std::vector<Store::Unacknowledged> Store::unacknowledged(const std::string& device) {
  std::lock_guard<std::mutex> g(read_lock_);
  std::vector<Unacknowledged> out;
  Statement q(reader_, "SELECT seq, identity, telling FROM unacknowledged WHERE device = ?1 ORDER BY seq");
  if (!q.ok()) return out;
  q.bind(1, device);
  while (q.step() == SQLITE_ROW) out.push_back({q.integer(0), q.text(1), q.integer(2) != 0});
  return out;
}

// True means that the statement ran, also when there is no row for `seq`; the same holds for
// mark_acknowledged().
bool Store::telling(int64_t seq) {
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, "UPDATE unacknowledged SET telling = 1 WHERE seq = ?1");
  q.bind(1, seq);
  return q.ok() && q.step() == SQLITE_DONE;
}

bool Store::mark_acknowledged(int64_t seq) {
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, "DELETE FROM unacknowledged WHERE seq = ?1");
  q.bind(1, seq);
  return q.ok() && q.step() == SQLITE_DONE;
}

void Store::wait_after(int64_t seq, int timeout_ms) {
  std::unique_lock<std::mutex> g(wait_lock_);
  // The condition is checked before sleeping, so an event stored since the caller last looked ends
  // the wait at once.
  system_clock().wait_for(g, appended_, milliseconds(timeout_ms), [&] { return last_seq_ > seq; });
}

void Store::wake() { appended_.notify_all(); }

namespace {

// command_row() and insert_command() go by position, so a change of this order has to be made in
// both.
constexpr const char* kCommandColumns =
    "request_id, digest, operator, device, command, state, received_ms, expires_ms, request, reply";

CommandRecord command_row(Statement& q) {
  return {q.text(0), q.text(1),    q.text(2),    q.text(3), q.text(4),
          q.text(5), q.integer(6), q.integer(7), q.text(8), q.text(9)};
}

}  // namespace

namespace {

// Opens no transaction of its own: within a caller's transaction it shares its fate, and from
// add_audit() it commits alone.
bool insert_audit(sqlite3* db, const std::string& doc, int64_t host_ms) {
  Statement q(db, "INSERT INTO audit(host_ms, doc) VALUES(?1, ?2)");
  q.bind(1, host_ms);
  q.bind(2, doc);
  return q.ok() && q.step() == SQLITE_DONE;
}

}  // namespace

bool Store::add_command(const CommandRecord& r, const std::string& audit, std::string& error) {
  std::lock_guard<std::mutex> g(lock_);
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  // The audit entry is tried only after the command went in, and it carries the command's received
  // time.
  const bool good = insert_command(r, error) && (audit.empty() || insert_audit(db_, audit, r.received_ms));
  if (good && exec("COMMIT", error)) return true;
  // Keeps a reason that is already set, such as "request id taken", which a caller may need to
  // tell from a database failure.
  if (error.empty()) error = sqlite3_errmsg(db_);
  std::string ignored;
  exec("ROLLBACK", ignored);
  return false;
}

bool Store::insert_command(const CommandRecord& r, std::string& error) {
  Statement q(db_, (std::string("INSERT INTO commands(") + kCommandColumns +
                    ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
                       .c_str());
  if (!q.ok()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  q.bind(1, r.request_id);
  q.bind(2, r.digest);
  q.bind(3, r.op);
  q.bind(4, r.device);
  q.bind(5, r.command);
  q.bind(6, r.state);
  q.bind(7, r.received_ms);
  q.bind(8, r.expires_ms);
  q.bind(9, r.request);
  q.bind(10, r.reply);
  const int rc = q.step();
  if (rc == SQLITE_DONE) return true;
  // The bound values are not NULL, so the constraint that can fail here is the primary key on
  // request_id.
  error = rc == SQLITE_CONSTRAINT ? "request id taken" : sqlite3_errmsg(db_);
  return false;
}

bool Store::find_command(const std::string& request_id, CommandRecord& out) {
  // The writing connection: a state written a moment ago is seen at once.
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, (std::string("SELECT ") + kCommandColumns + " FROM commands WHERE request_id = ?1").c_str());
  q.bind(1, request_id);
  if (!q.ok() || q.step() != SQLITE_ROW) return false;
  out = command_row(q);
  return true;
}

bool Store::set_command_state(const std::string& request_id, const std::string& state, const std::string& reply,
                              const std::string& audit, int64_t host_ms, std::string& error) {
  std::lock_guard<std::mutex> g(lock_);
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  bool good;
  {
    // Once a command leaves the queue its request (with any PIN it carries) is not kept.
    Statement q(db_,
                "UPDATE commands SET state = ?2, reply = ?3, request = CASE WHEN ?2 = 'received' THEN request ELSE '' "
                "END WHERE request_id = ?1");
    q.bind(1, request_id);
    q.bind(2, state);
    q.bind(3, reply);
    good = q.ok() && q.step() == SQLITE_DONE;
    // An UPDATE that matches no row still ends with SQLITE_DONE, so the count shows whether the
    // request exists. It must be read before insert_audit(), whose insert replaces it.
    if (good && sqlite3_changes(db_) != 1) {
      good = false;
      error = "no such request";
    }
  }
  // The new state and its audit entry are committed together or not at all.
  good = good && (audit.empty() || insert_audit(db_, audit, host_ms));
  if (good && exec("COMMIT", error)) return true;
  if (error.empty()) error = sqlite3_errmsg(db_);
  std::string ignored;
  exec("ROLLBACK", ignored);
  return false;
}

// rowid settles the order of commands received in the same millisecond.
std::vector<CommandRecord> Store::commands_in_state(const std::string& state) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<CommandRecord> out;
  Statement q(db_,
              (std::string("SELECT ") + kCommandColumns + " FROM commands WHERE state = ?1 ORDER BY received_ms, rowid")
                  .c_str());
  q.bind(1, state);
  while (q.ok() && q.step() == SQLITE_ROW) out.push_back(command_row(q));
  return out;
}

bool Store::add_audit(const std::string& doc, int64_t host_ms, std::string& error) {
  std::lock_guard<std::mutex> g(lock_);
  if (insert_audit(db_, doc, host_ms)) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

// `seq` is the audit table's own numbering, not that of events. Both limits apply, so paging keeps
// `host_ms` and raises `seq`; the device field stays empty.
std::vector<StoredEvent> Store::audit_after(int64_t host_ms, int64_t seq, int limit) {
  std::lock_guard<std::mutex> g(read_lock_);
  std::vector<StoredEvent> out;
  Statement q(reader_, "SELECT seq, doc FROM audit WHERE host_ms >= ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
  q.bind(1, host_ms);
  q.bind(2, seq);
  q.bind(3, static_cast<int64_t>(limit));
  while (q.ok() && q.step() == SQLITE_ROW) out.push_back({q.integer(0), "", q.text(1)});
  return out;
}

// The two deletes commit separately, so one may fail while the rows dropped by the other are still
// counted.
int64_t Store::prune_commands(int64_t older_than_ms, int64_t now_ms) {
  std::lock_guard<std::mutex> g(lock_);
  int64_t dropped = 0;
  Statement a(db_, "DELETE FROM audit WHERE host_ms < ?1");
  a.bind(1, older_than_ms);
  if (a.ok() && a.step() == SQLITE_DONE) dropped += sqlite3_changes(db_);
  // A command that waits or runs keeps its record whatever its age, and so does one whose request
  // could still pass the timestamp window (its id must stay taken).
  Statement c(
      db_, "DELETE FROM commands WHERE received_ms < ?1 AND expires_ms < ?2 AND state NOT IN ('received', 'running')");
  // With older_than_ms 5000 and now_ms 9000, a done command received at 4000 goes if it expired at
  // 8000 but stays if it expires at 9500.
  c.bind(1, older_than_ms);
  c.bind(2, now_ms);
  if (c.ok() && c.step() == SQLITE_DONE) dropped += sqlite3_changes(db_);
  return dropped;
}

namespace {

// card_list_row() and put_card_list() rely on this order.
constexpr const char* kCardListColumns = "device, request_id, digest, version, received_ms, cards, status";

CardListRecord card_list_row(Statement& q) {
  return {q.text(0), q.text(1), q.text(2), q.integer(3), q.integer(4), q.text(5), q.text(6)};
}

}  // namespace

// The device is the primary key, so a new list replaces the old row whole. Versions are not
// compared here, which leaves that check to the caller. The rows of written_cards are not touched.
bool Store::put_card_list(const CardListRecord& r, const std::string& audit, std::string& error) {
  std::lock_guard<std::mutex> g(lock_);
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  bool good;
  {
    Statement q(db_, (std::string("INSERT OR REPLACE INTO card_lists(") + kCardListColumns +
                      ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                         .c_str());
    q.bind(1, r.device);
    q.bind(2, r.request_id);
    q.bind(3, r.digest);
    q.bind(4, r.version);
    q.bind(5, r.received_ms);
    q.bind(6, r.cards);
    q.bind(7, r.status);
    good = q.ok() && q.step() == SQLITE_DONE;
  }
  good = good && (audit.empty() || insert_audit(db_, audit, r.received_ms));
  if (good && exec("COMMIT", error)) return true;
  if (error.empty()) error = sqlite3_errmsg(db_);
  std::string ignored;
  exec("ROLLBACK", ignored);
  return false;
}

// Reads on the writing connection under lock_, so it waits for a running commit. `out` is left
// alone when nothing is found.
bool Store::find_card_list(const std::string& device, CardListRecord& out) {
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, (std::string("SELECT ") + kCardListColumns + " FROM card_lists WHERE device = ?1").c_str());
  q.bind(1, device);
  if (!q.ok() || q.step() != SQLITE_ROW) return false;
  out = card_list_row(q);
  return true;
}

std::vector<CardListRecord> Store::card_lists() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<CardListRecord> out;
  Statement q(db_, (std::string("SELECT ") + kCardListColumns + " FROM card_lists ORDER BY device").c_str());
  while (q.ok() && q.step() == SQLITE_ROW) out.push_back(card_list_row(q));
  return out;
}

// For rows A with state "written" and B with an empty state, A is inserted or replaced and B is
// deleted, then the list's row is updated. If any step fails, none of it stays. Without rows, only
// the list's row changes.
bool Store::mark_cards(const std::string& device, const std::vector<WrittenCard>& rows, const std::string& status,
                       const std::string& cards, std::string& error) {
  std::lock_guard<std::mutex> g(lock_);
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  bool good = true;
  {
    Statement put(db_, "INSERT OR REPLACE INTO written_cards(device, card, pin_digest, state) VALUES(?1, ?2, ?3, ?4)");
    Statement drop(db_, "DELETE FROM written_cards WHERE device = ?1 AND card = ?2");
    good = put.ok() && drop.ok();
    for (const auto& row : rows) {
      if (!good) break;
      Statement& q = row.state.empty() ? drop : put;
      // Both statements are used again from row to row, so the chosen one is reset before binding.
      sqlite3_reset(q.get());
      q.bind(1, device);
      q.bind(2, row.card);
      // The delete has just two parameters; the other two exist only in the insert.
      if (!row.state.empty()) {
        q.bind(3, row.pin_digest);
        q.bind(4, row.state);
      }
      good = q.step() == SQLITE_DONE;
    }
  }
  if (good) {
    // Empty `cards` means leave the stored cards as they are, so emptying a list takes the text of
    // an empty JSON array. A device without a list still counts as success, since the number of
    // changed rows is not checked.
    Statement q(db_, cards.empty() ? "UPDATE card_lists SET status = ?2 WHERE device = ?1"
                                   : "UPDATE card_lists SET status = ?2, cards = ?3 WHERE device = ?1");
    q.bind(1, device);
    q.bind(2, status);
    if (!cards.empty()) q.bind(3, cards);
    good = q.ok() && q.step() == SQLITE_DONE;
  }
  if (good && exec("COMMIT", error)) return true;
  if (error.empty()) error = sqlite3_errmsg(db_);
  std::string ignored;
  exec("ROLLBACK", ignored);
  return false;
}

// Gives the rows in card order. An empty result can mean no written cards or a failed query.
std::vector<WrittenCard> Store::written_cards(const std::string& device) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<WrittenCard> out;
  Statement q(db_, "SELECT card, pin_digest, state FROM written_cards WHERE device = ?1 ORDER BY card");
  q.bind(1, device);
  while (q.ok() && q.step() == SQLITE_ROW) out.push_back({q.text(0), q.text(1), q.text(2)});
  return out;
}

}  // namespace qelta::gateway
