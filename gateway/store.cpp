#include "store.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

namespace qelta::gateway {

namespace {

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }
  bool ok() const { return s_ != nullptr; }
  void bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(s_); }
  int64_t integer(int i) { return sqlite3_column_int64(s_, i); }
  std::string text(int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

std::string random_id() {
  std::random_device device;
  std::mt19937_64 gen((static_cast<uint64_t>(device()) << 32) ^ device());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(gen()));
  return text;
}

}  // namespace

std::string utc_text(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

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
        out = {false, now - number * ms};
        return true;
      }
  }
  std::tm tm{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6)
    return false;
  const std::string rest = text.substr(static_cast<size_t>(consumed));
  if (!rest.empty() && rest != "Z") return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  out = {false, static_cast<int64_t>(timegm(&tm)) * 1000};
  return true;
}

Store::Store(sqlite3* db) : db_(db) {}

Store::~Store() {
  sqlite3_close(reader_);
  sqlite3_close(db_);
}

bool Store::exec(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

std::unique_ptr<Store> Store::open(const std::string& path, bool sync_full, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<Store> store(new Store(db));
  sqlite3_busy_timeout(db, 5000);
  const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                            (sync_full ? "FULL" : "NORMAL") +
                            ";"
                            "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY, host_ms INTEGER NOT NULL,"
                            " device TEXT NOT NULL, doc TEXT NOT NULL);"
                            "CREATE INDEX IF NOT EXISTS events_host_ms ON events(host_ms);"
                            "CREATE TABLE IF NOT EXISTS cursors(sink TEXT PRIMARY KEY, seq INTEGER NOT NULL);"
                            "CREATE TABLE IF NOT EXISTS unacknowledged(seq INTEGER PRIMARY KEY, device TEXT NOT NULL,"
                            " identity TEXT NOT NULL, telling INTEGER NOT NULL DEFAULT 0);";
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
  if (store->id_.empty()) {
    store->id_ = random_id();
    Statement put(db, "INSERT INTO meta(name, value) VALUES('store_id', ?1)");
    put.bind(1, store->id_);
    if (put.step() != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      return nullptr;
    }
  }
  store->last_seq_ = highest_seq(db);
  if (sqlite3_open_v2(path.c_str(), &store->reader_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    error = store->reader_ ? sqlite3_errmsg(store->reader_) : "out of memory";
    return nullptr;
  }
  sqlite3_busy_timeout(store->reader_, 5000);
  return store;
}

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
  std::unique_ptr<Store> store(new Store(nullptr));
  store->reader_ = db;
  sqlite3_busy_timeout(db, 5000);
  {
    Statement tables(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('meta', 'events', 'cursors')");
    if (!tables.ok() || tables.step() != SQLITE_ROW || tables.integer(0) != 3) {
      error = tables.ok() ? "not an event store" : sqlite3_errmsg(db);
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
  j["kind"] = e.kind ? nlohmann::ordered_json(*e.kind) : nlohmann::ordered_json(nullptr);
  j["card"] = e.card;
  j["door"] = e.door ? nlohmann::ordered_json(*e.door) : nlohmann::ordered_json(nullptr);
  j["device_time"] = e.device_time.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.device_time);
  j["host_time"] = utc_text(host_ms);
  j["data"] = e.data;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Store::Append {
  const Origin* origin = nullptr;
  const std::vector<Event>* events = nullptr;
  int64_t host_ms = 0;
  int64_t first_seq = 0;
  bool done = false, ok = false;
  std::string error;
};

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
    committing_ = true;
    std::vector<std::shared_ptr<Append>> batch;
    batch.swap(queue_);
    q.unlock();
    std::string batch_error;
    bool ok;
    {
      std::lock_guard<std::mutex> g(lock_);
      ok = commit(batch, batch_error);
    }
    q.lock();
    for (auto& a : batch) {
      a->ok = ok;
      a->error = batch_error;
      a->done = true;
    }
    committing_ = false;
    committed_.notify_all();
  }
  error = mine->error;
  if (first_seq != nullptr) *first_seq = mine->first_seq;
  return mine->ok;
}

bool Store::commit(std::vector<std::shared_ptr<Append>>& batch, std::string& error) {
  if (!exec("BEGIN IMMEDIATE", error)) return false;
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
        sqlite3_reset(insert.get());
        insert.bind(1, seq);
        insert.bind(2, a->host_ms);
        insert.bind(3, a->origin->device);
        insert.bind(4, document(*a->origin, (*a->events)[i], id_ + ":" + std::to_string(seq), seq, a->host_ms));
        good = insert.step() == SQLITE_DONE;
        // An event its device still holds until it hears that the event is stored.
        if (good && (*a->events)[i].acknowledgement >= 0) {
          sqlite3_reset(mark.get());
          mark.bind(1, seq);
          mark.bind(2, a->origin->device);
          mark.bind(3, identity((*a->events)[i]));
          good = mark.step() == SQLITE_DONE;
        }
      }
    }
    if (good) {
      Statement last(db_, "INSERT OR REPLACE INTO meta(name, value) VALUES('last_seq', ?1)");
      last.bind(1, std::to_string(seq));
      good = last.ok() && last.step() == SQLITE_DONE;
    }
  }
  if (!good || !exec("COMMIT", error)) {
    if (!good) error = sqlite3_errmsg(db_);
    std::string ignored;
    exec("ROLLBACK", ignored);
    return false;
  }
  {
    std::lock_guard<std::mutex> w(wait_lock_);
    last_seq_ = seq;
  }
  appended_.notify_all();
  return true;
}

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

int64_t Store::seq_before_time(int64_t host_ms) {
  std::lock_guard<std::mutex> g(read_lock_);
  Statement q(reader_, "SELECT MIN(seq) FROM events WHERE host_ms >= ?1");
  q.bind(1, host_ms);
  if (q.ok() && q.step() == SQLITE_ROW && sqlite3_column_type(q.get(), 0) != SQLITE_NULL) return q.integer(0) - 1;
  return last_seq_;
}

int64_t Store::last_seq() { return last_seq_; }

int64_t Store::cursor(const std::string& sink) {
  std::lock_guard<std::mutex> g(read_lock_);
  Statement q(reader_, "SELECT seq FROM cursors WHERE sink = ?1");
  q.bind(1, sink);
  return q.ok() && q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

bool Store::set_cursor(const std::string& sink, int64_t seq) {
  std::lock_guard<std::mutex> g(lock_);
  Statement q(db_, "INSERT OR REPLACE INTO cursors(sink, seq) VALUES(?1, ?2)");
  q.bind(1, sink);
  q.bind(2, seq);
  return q.ok() && q.step() == SQLITE_DONE;
}

int64_t Store::depth(const std::string& sink) {
  const int64_t c = cursor(sink);
  std::lock_guard<std::mutex> g(read_lock_);
  Statement q(reader_, "SELECT COUNT(*) FROM events WHERE seq > ?1");
  q.bind(1, c);
  return q.ok() && q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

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
  system_clock().wait_for(g, appended_, milliseconds(timeout_ms), [&] { return last_seq_ > seq; });
}

void Store::wake() { appended_.notify_all(); }

}  // namespace qelta::gateway
