// The event store: sequence numbers that never go back, the document's schema, cursors that
// survive a reopen, the schema version (a store of the first release taken over, newer ones and
// foreign files refused), and the --since forms.
#include "store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "devices.h"

namespace qelta::gateway {
namespace {

// Exercises the gateway's event store against real SQLite files in the temp directory, and checks
// its JSON document, the --since parser and the card text on plain values. A store test declares
// its TempStore first, so the files are unlinked only after every store opened later in that scope
// is gone. Inner blocks end a store's life before the same path is opened again, which makes the
// later checks read what reached the disk. sql() and user_version() go round the store with plain
// SQLite, to prepare files it would not write itself and to read the version it stamped.
struct TempStore {
  // Together with the process id this gives each instance its own path, also when several test
  // processes share the temp directory.
  static inline int made = 0;
  std::string path =
      ::testing::TempDir() + "/qelta-gateway-store-" + std::to_string(getpid()) + "-" + std::to_string(made++) + ".db";
  // Clears leftovers too: process ids are reused, and a run that crashed never reached its
  // destructor.
  TempStore() { remove(); }
  ~TempStore() { remove(); }
  void remove() {
    // In WAL mode SQLite keeps recent commits in -wal and its index in -shm, so a stale pair must
    // not outlive the main file. A missing file only makes unlink fail, which is ignored.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
};

const Origin kOrigin{"gw1", "site", "door-1", "kac", "bus1", 7};

// Fills kind, door and device_time, the fields the schema test leaves unset to get nulls.
Event card_event(const std::string& card) {
  Event e;
  e.code = 1;
  e.kind = 0;
  e.card = card;
  e.door = 2;
  e.device_time = "2013/05/17 08:30:59";
  return e;
}

TEST(GatewayStore, SequenceKeysAndCursorsSurviveReopenAndPrune) {
  TempStore temp;
  std::string error;
  std::string id;
  {
    auto store = Store::open(temp.path, true, error);
    ASSERT_TRUE(store) << error;
    id = store->id();
    ASSERT_TRUE(store->append(kOrigin, {card_event("1"), card_event("2"), card_event("3")}, 1000, error)) << error;
    EXPECT_EQ(store->last_seq(), 3);
    EXPECT_TRUE(store->set_cursor("mqtt", 2));
    EXPECT_EQ(store->depth("mqtt"), 1);
    // No cursor was set for stdout yet, so all three events count as waiting.
    EXPECT_EQ(store->depth("stdout"), 3);
    // Pruning keeps what any sink still lacks: only seq 1 and 2 are delivered everywhere.
    EXPECT_TRUE(store->set_cursor("stdout", 3));
    EXPECT_EQ(store->prune({"mqtt", "stdout"}, 2000), 2);
  }
  auto store = Store::open(temp.path, true, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->id(), id);
  EXPECT_EQ(store->cursor("mqtt"), 2);
  // Seq 3 stays: stdout has it, but the mqtt cursor, read back from the file, still stands at 2.
  EXPECT_EQ(store->prune({"mqtt", "stdout"}, 2000), 0);
  ASSERT_TRUE(store->append(kOrigin, {card_event("4")}, 3000, error));
  const auto rows = store->after(0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].seq, 3);
  EXPECT_EQ(rows[1].seq, 4);  // never a number handed out before, also after pruning
  // The key joins store id and sequence number, so it stays unique only while the id survives a
  // reopen and no number is used twice.
  EXPECT_EQ(nlohmann::json::parse(rows[1].doc)["key"], id + ":4");
  // Seq 3 was stored at 1000 and seq 4 at 3000, so 3 is the last one before 2500.
  EXPECT_EQ(store->seq_before_time(2500), 3);
  // Nothing is older than time 0, and the answer is the number just before the oldest row kept, 3
  // - 1 = 2, not 0.
  EXPECT_EQ(store->seq_before_time(0), 2);
}

TEST(GatewayStore, TheNextNumberFollowsTheLastHandedOutAfterEverythingWasPruned) {
  TempStore temp;
  std::string error;
  {
    auto store = Store::open(temp.path, true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->append(kOrigin, {card_event("1"), card_event("2"), card_event("3")}, 1000, error)) << error;
    ASSERT_TRUE(store->set_cursor("mqtt", 3));
    // Only the sinks named here hold events back; with mqtt at 3 the table is emptied.
    EXPECT_EQ(store->prune({"mqtt"}, 2000), 3);
    EXPECT_TRUE(store->after(0, 10).empty());
  }
  auto store = Store::open(temp.path, true, error);
  ASSERT_TRUE(store) << error;
  // No row is left to take a maximum from, so the last number has to be remembered apart from the
  // events.
  EXPECT_EQ(store->last_seq(), 3);
  ASSERT_TRUE(store->append(kOrigin, {card_event("4")}, 3000, error));
  const auto rows = store->after(0, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].seq, 4);
}

TEST(GatewayStore, AReadOnlyStoreCreatesNothingAndReadsWhatIsThere) {
  TempStore temp;
  std::string error;
  EXPECT_FALSE(Store::open_read_only(temp.path, error));
  EXPECT_FALSE(error.empty());
  EXPECT_NE(::access(temp.path.c_str(), F_OK), 0);  // no empty store left behind

  std::string id;
  {
    auto store = Store::open(temp.path, true, error);
    ASSERT_TRUE(store) << error;
    id = store->id();
    ASSERT_TRUE(store->append(kOrigin, {card_event("1"), card_event("2")}, 1000, error)) << error;
    ASSERT_TRUE(store->set_cursor("mqtt", 2));
    // Leaves a gap at the start, so the reader below must report last_seq 3 with a single row.
    ASSERT_EQ(store->prune({"mqtt"}, 2000), 2);
    ASSERT_TRUE(store->append(kOrigin, {card_event("3")}, 3000, error)) << error;
  }
  auto reader = Store::open_read_only(temp.path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->id(), id);
  EXPECT_EQ(reader->last_seq(), 3);
  const auto rows = reader->after(0, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].seq, 3);
  EXPECT_FALSE(reader->set_cursor("mqtt", 3));

  // A database that is no event store is refused.
  TempStore other;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.path.c_str(), &db), SQLITE_OK);
    // Creating a table makes SQLite write a valid database file, one that merely lacks the store's
    // tables.
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  EXPECT_FALSE(Store::open_read_only(other.path, error));
  EXPECT_NE(error.find("not a gateway store"), std::string::npos) << error;
}

// Runs SQL on a database file of the test's own making.
void sql(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  // A fatal assertion returns from this helper only; the calling test goes on.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

int user_version(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
  // A database that never set a version reads as 0, so -1 is kept for a failed read. If the
  // prepare failed, s is null, and SQLite answers the step with an error and ignores the finalize.
  const int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return v;
}

TEST(GatewayStore, StoreOfTheFirstReleaseIsTakenOverInPlace) {
  TempStore temp;
  // A store as the release before the schema version wrote it: no version, one event delivered
  // to stdout, one not.
  sql(temp.path,
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE events(seq INTEGER PRIMARY KEY, host_ms INTEGER NOT NULL, device TEXT NOT NULL, doc TEXT NOT "
      "NULL);"
      "CREATE INDEX events_host_ms ON events(host_ms);"
      "CREATE TABLE cursors(sink TEXT PRIMARY KEY, seq INTEGER NOT NULL);"
      "INSERT INTO meta VALUES('store_id', '00c0ffee00c0ffee');"
      "INSERT INTO events VALUES(1, 1000, 'door-1', '{\"key\":\"00c0ffee00c0ffee:1\"}');"
      "INSERT INTO events VALUES(2, 2000, 'door-1', '{\"key\":\"00c0ffee00c0ffee:2\"}');"
      "INSERT INTO cursors VALUES('stdout', 1);");
  ASSERT_EQ(user_version(temp.path), 0);
  std::string error;
  {
    auto store = Store::open(temp.path, true, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->id(), "00c0ffee00c0ffee");
    EXPECT_EQ(store->last_seq(), 2);
    // The old cursor is honoured: last number 2, stdout at 1, one event waiting.
    EXPECT_EQ(store->depth("stdout"), 1);
    ASSERT_TRUE(store->append(kOrigin, {card_event("3")}, 3000, error)) << error;
    // The old store id carries on in new keys, so the numbering continues one series.
    EXPECT_EQ(nlohmann::json::parse(store->after(2, 1).at(0).doc)["key"], "00c0ffee00c0ffee:3");
    // It gains the command tables of schema 2 and the card tables of schema 3.
    ASSERT_TRUE(
        store->add_command({"r1", "d", "alice", "door-1", "door.open", "received", 1, 2, "{}", "{}"}, "{}", error))
        << error;
    ASSERT_TRUE(store->put_card_list({"door-1", "r2", "d", 1, 5, "[]", "{}"}, "", error)) << error;
  }
  EXPECT_EQ(user_version(temp.path), 3);
  auto again = Store::open(temp.path, true, error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->last_seq(), 3);
}

TEST(GatewayStore, RefusesWhatIsNoStoreOfItsOwn) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::vector<std::string> in_error;
  };
  const Case cases[] = {
      {"a store of a newer gateway",
       [](const std::string& path) {
         // The store is a temporary, gone before sql() raises the version in its file.
         std::string error;
         ASSERT_TRUE(Store::open(path, true, error)) << error;
         sql(path, "PRAGMA user_version=7;");
       },
       {"version 7", "(3)"}},
      {"another program's database",
       [](const std::string& path) { sql(path, "CREATE TABLE people(name TEXT);"); },
       {"not a gateway store", "people"}},
      {"no database at all",
       [](const std::string& path) { std::ofstream(path) << "qelta-gateway store? no: plain text, long enough\n"; },
       {"not a database"}},
  };
  for (const auto& c : cases) {
    TempStore temp;
    c.make(temp.path);
    std::string error;
    EXPECT_FALSE(Store::open(temp.path, true, error)) << c.what;
    // The message has to name the cause: for the newer store both the version found, 7, and the 3
    // this gateway writes.
    for (const auto& part : c.in_error) EXPECT_NE(error.find(part), std::string::npos) << c.what << ": " << error;
  }
  // What was refused is left as it was.
  TempStore temp;
  sql(temp.path, "CREATE TABLE people(name TEXT);");
  std::string error;
  EXPECT_FALSE(Store::open(temp.path, true, error));
  EXPECT_EQ(user_version(temp.path), 0);
}

TEST(GatewayStore, DocumentHasTheStableSchema) {
  // Kind, door and device_time stay unset; they must appear as null, not be left out.
  Event dlm;
  dlm.code = 2;
  dlm.card = "0102";
  const auto j = nlohmann::json::parse(Store::document(kOrigin, dlm, "k:9", 9, 1766655600123));
  const char* fields[] = {"key",   "seq",  "gateway", "site", "device",      "family",    "address", "channel",
                          "event", "kind", "card",    "door", "device_time", "host_time", "data"};
  // Equal size plus every name present means exactly these fields, so an added one fails as well.
  ASSERT_EQ(j.size(), std::size(fields));
  for (const char* f : fields) EXPECT_TRUE(j.contains(f)) << f;
  EXPECT_EQ(j["address"], 7);
  EXPECT_TRUE(j["kind"].is_null());
  EXPECT_TRUE(j["door"].is_null());
  EXPECT_TRUE(j["device_time"].is_null());
  EXPECT_EQ(j["host_time"], "2025-12-25T09:40:00.123Z");
  // Bytes that are no UTF-8 never break the document.
  Event odd = card_event(std::string("\xff\xfe", 2));
  // nlohmann's dump throws on invalid UTF-8 by default, so the card bytes must be made valid
  // before the document is written.
  EXPECT_NO_THROW(nlohmann::json::parse(Store::document(kOrigin, odd, "k", 1, 0)));
}

TEST(GatewayStore, SinceTakesSequenceTimeOrAge) {
  // The same instant as 2025-12-25T09:40:00Z, in milliseconds, so ages and absolute times can be
  // compared.
  const int64_t now = 1766655600000;
  struct Case {
    const char* text;
    bool ok, by_seq;
    // A sequence number if by_seq, else host time in milliseconds: "90s" gives now - 90 * 1000.
    int64_t value;
  } cases[] = {
      {"42", true, true, 42},
      {"0", true, true, 0},
      {"90s", true, false, now - 90000},
      {"15m", true, false, now - 900000},
      {"2h", true, false, now - 7200000},
      {"7d", true, false, now - 7 * 86400000LL},
      {"2025-12-25T09:40:00Z", true, false, 1766655600000},
      {"2025-12-25 09:40:00", true, false, 1766655600000},
      {"", false, false, 0},
      {"-3", false, false, 0},
      {"5w", false, false, 0},
      {"2025-12-25T09:40:00+01", false, false, 0},
      {"yesterday", false, false, 0},
  };
  for (const auto& c : cases) {
    Since s;
    EXPECT_EQ(parse_since(c.text, now, s), c.ok) << c.text;
    // After a refusal the contents of s are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(s.by_seq, c.by_seq) << c.text;
    EXPECT_EQ(s.value, c.value) << c.text;
  }
}

TEST(GatewayDevices, CardTextKeepsPrintableTextElseHex) {
  // The 16 zero bytes after the text are padding and are dropped.
  const uint8_t text[20] = {'A', 'B', 'C', '1'};
  EXPECT_EQ(card_text(text, sizeof text), "ABC1");
  // Only trailing zeros go; the one between 0x34 and 0xAB belongs to the number and stays as 00.
  const uint8_t bytes[20] = {0x12, 0x34, 0x00, 0xAB};
  EXPECT_EQ(card_text(bytes, sizeof bytes), "123400AB");
  // Starts like the text "12", but a non-zero byte follows the zero, so the whole is hex up to the
  // last non-zero byte: 31 32 00 07.
  const uint8_t tail[6] = {'1', '2', 0, 0x07, 0, 0};
  EXPECT_EQ(card_text(tail, sizeof tail), "31320007");
  const uint8_t full[4] = {'9', '9', '9', '9'};
  EXPECT_EQ(card_text(full, sizeof full), "9999");  // no terminator needed
}

}  // namespace
}  // namespace qelta::gateway
