// Devices that keep their events until they hear that the events are stored (a DLM reader): the
// worker on virtual time, "killed" at each point of a poll (a hook throws, the worker and its
// memory are gone, the store stays) and started again on the same store and reader. Nothing the
// reader held may be lost, nothing deleted before it was stored; a repeat is allowed only where
// the gateway cannot tell a stored record from an identical new one. Then the store refusing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "clock.h"
#include "metrics.h"
#include "qelta.h"
#include "store.h"
#include "worker.h"

namespace qelta::gateway {
namespace {

// A reader on virtual time: a poll reports up to `per_poll` of its oldest records and keeps
// them; each acknowledgement deletes the oldest. It checks at each deletion that the record is
// in the store (at least as often as it was deleted).
class KeepingIo : public ChannelIo {
 public:
  KeepingIo(VirtualClock& clock, Stopper& stopper, Store& store) : clock_(clock), stopper_(stopper), store_(store) {}
  std::deque<std::string> records;
  size_t per_poll = 3;
  milliseconds end{0};
  int deleted_unstored = 0;
  std::map<std::string, int> deleted;
  bool hands_out_once = false;  // a controller: a poll takes its records away
  int polls = 0;
  std::function<void(milliseconds)> on_tick;

  int32_t open() override { return tick(1); }
  void close() override {}
  int32_t begin_session(const Device&, uint32_t) override { return QELTA_OK; }
  void end_session(const Device&, uint32_t) override {}
  int32_t set_clock(const Device&, uint32_t, const std::tm&) override { return tick(5); }
  int32_t poll(const Device&, uint32_t, std::vector<Event>& events) override {
    ++polls;
    for (size_t i = 0; i < records.size() && i < per_poll; ++i) {
      Event e;
      e.code = 2;
      e.card = records[i];
      if (!hands_out_once) e.acknowledgement = 0x05;
      events.push_back(e);
    }
    if (hands_out_once) records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(events.size()));
    return tick(5);
  }
  int32_t acknowledge(const Device&, uint32_t, int acknowledgement) override {
    EXPECT_EQ(acknowledgement, 0x05);
    if (records.empty()) return tick(5);
    const std::string card = records.front();
    records.pop_front();
    if (stored_count(store_, card) < ++deleted[card]) ++deleted_unstored;
    return tick(5);
  }
  Drained drain(uint32_t, uint32_t) override { return {}; }
  int32_t id() const override { return 7; }

  static int stored_count(Store& store, const std::string& card) {
    int n = 0;
    for (const auto& e : store.after(0, 100000)) n += nlohmann::json::parse(e.doc)["card"] == card ? 1 : 0;
    return n;
  }

 private:
  int32_t tick(int ms) {
    clock_.advance(milliseconds(ms));
    if (on_tick) on_tick(clock_.elapsed());
    if (clock_.elapsed() >= end) stopper_.stop();
    return QELTA_OK;
  }
  VirtualClock& clock_;
  Stopper& stopper_;
  Store& store_;
};

struct Crash {};

struct TempStore {
  std::string path;
  explicit TempStore(const std::string& name)
      : path(::testing::TempDir() + "/qelta-gateway-ack-" + name + "-" + std::to_string(getpid()) + ".db") {
    remove();
  }
  ~TempStore() { remove(); }
  void remove() {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
  std::unique_ptr<Store> open() {
    std::string error;
    auto s = Store::open(path, false, error);
    EXPECT_TRUE(s) << error;
    return s;
  }
};

Config reader_site() {
  Config config;
  config.gateway_id = "gw";
  config.site = "s";
  Channel c;
  c.name = "bus";
  c.host = "127.0.0.1";
  c.port = 4001;
  c.timeout_ms = 300;
  Device d;
  d.id = "reader";
  d.family = Family::Dlm;
  d.interval_ms = 1000;
  d.set_clock = false;
  c.devices.push_back(d);
  config.channels.push_back(c);
  return config;
}

enum class Point { AfterReply, AfterCommit, AfterAcknowledge, AfterMark };

// Runs the reader's worker for `run_for` of virtual time on the store at `temp`; a hook throws
// Crash at the `crash_at`-th time the point is passed (0: never). True when it crashed.
bool run(const Config& config, TempStore& temp, KeepingIo*& io_out, std::deque<std::string>& reader, Point point,
         int crash_at, milliseconds run_for, int& deleted_unstored) {
  VirtualClock clock;
  Stopper stopper{clock};
  Metrics metrics;
  ChannelState& state = metrics.add_channel("bus");
  std::vector<DeviceState*> devices = {&metrics.add_device("reader", "dlm", "bus")};
  auto store = temp.open();
  KeepingIo io(clock, stopper, *store);
  io.records = reader;
  io.end = run_for;
  io_out = &io;
  ChannelWorker worker(config, config.channels[0], io, *store, metrics, state, devices, stopper, 1);
  int passed = 0;
  const auto at = [&](Point p) {
    return [&, p](PollStep& step) {
      if (p == point && !step.events.empty() && ++passed == crash_at) throw Crash{};
    };
  };
  worker.hooks().after_reply = at(Point::AfterReply);
  worker.hooks().after_commit = at(Point::AfterCommit);
  worker.hooks().after_acknowledge = at(Point::AfterAcknowledge);
  worker.hooks().after_mark = at(Point::AfterMark);
  bool crashed = false;
  try {
    worker.run();
  } catch (const Crash&) {
    crashed = true;
  }
  reader = io.records;
  deleted_unstored += io.deleted_unstored;
  io_out = nullptr;
  return crashed;
}

TEST(GatewayAcknowledge, AKillAtAnyPointOfAPollLosesNothingTheReaderHeld) {
  struct Case {
    Point point;
    int crash_at;
    const char* what;
    int repeats_allowed;  // records that may be stored twice
  };
  const Case cases[] = {
      {Point::AfterReply, 1, "after the first reply", 0},
      {Point::AfterReply, 2, "after the second reply", 0},
      {Point::AfterCommit, 1, "after the first commit", 0},
      {Point::AfterCommit, 2, "after the second commit", 0},
      {Point::AfterAcknowledge, 1, "between the first acknowledgement and its mark", 1},
      {Point::AfterAcknowledge, 2, "between the second acknowledgement and its mark", 1},
      {Point::AfterAcknowledge, 4, "between an acknowledgement of the second poll and its mark", 1},
      {Point::AfterMark, 1, "after the first mark", 1},
      {Point::AfterMark, 5, "after a mark of the second poll", 1},
  };
  const Config config = reader_site();
  // Identical records side by side: a DLM record carries no time, so two reads of one card
  // look the same.
  const std::deque<std::string> held = {"A", "A", "A", "A", "B", "C", "C", "D", "E"};
  for (const auto& c : cases) {
    TempStore temp("kill");
    std::deque<std::string> reader = held;
    KeepingIo* io = nullptr;
    int deleted_unstored = 0;
    ASSERT_TRUE(run(config, temp, io, reader, c.point, c.crash_at, milliseconds(60000), deleted_unstored)) << c.what;
    // While the gateway is down the reader records one more read of the same card.
    reader.push_back("E");
    run(config, temp, io, reader, c.point, 0, milliseconds(60000), deleted_unstored);

    EXPECT_TRUE(reader.empty()) << c.what;
    EXPECT_EQ(deleted_unstored, 0) << c.what;
    std::map<std::string, int> produced;
    for (const auto& r : held) ++produced[r];
    ++produced["E"];
    auto store = temp.open();
    int repeats = 0;
    for (const auto& [card, n] : produced) {
      const int stored = KeepingIo::stored_count(*store, card);
      EXPECT_GE(stored, n) << c.what << ": card " << card;
      repeats += stored - n;
    }
    EXPECT_LE(repeats, c.repeats_allowed) << c.what;
    EXPECT_TRUE(store->unacknowledged("reader").empty()) << c.what;
  }
}

TEST(GatewayAcknowledge, RecoveryPrefersARepeatWhereBothReadingsFit) {
  const auto events = [](std::vector<std::string> cards) {
    std::vector<Event> out;
    for (const auto& c : cards) {
      Event e;
      e.code = 2;
      e.card = c;
      out.push_back(e);
    }
    return out;
  };
  const auto ids = [&](std::vector<std::string> cards) {
    std::vector<std::string> out;
    for (const auto& e : events(cards)) out.push_back(Store::identity(e));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::string> unmarked;
    bool told;
    std::vector<std::string> polled;
    std::vector<size_t> stored_as;
    bool oldest_gone;
  };
  const Case cases[] = {
      {"the reader still holds them all", {"A", "B", "C"}, true, {"A", "B", "C", "D"}, {0, 1, 2}, false},
      {"the oldest was deleted", {"A", "B", "C"}, true, {"B", "C", "D"}, {1, 2}, true},
      // A A B: both "A A B" (nothing deleted) and "A B ..." (the first A deleted) fit; taking
      // the second stores the last A twice at worst, the first might delete an unread A.
      {"both fit", {"A", "A"}, true, {"A", "A", "B"}, {1}, true},
      {"nothing was being told", {"A", "A"}, false, {"A", "A", "B"}, {0, 1}, false},
      {"the reader holds other records", {"A", "B"}, true, {"X", "Y"}, {}, true},
      {"the reader is empty", {"A", "B"}, true, {}, {}, true},
      {"nothing told, the reader is empty", {"A"}, false, {}, {}, false},
  };
  for (const auto& c : cases) {
    const Recovered r = recover(ids(c.unmarked), c.told, events(c.polled));
    EXPECT_EQ(r.stored_as, c.stored_as) << c.what;
    EXPECT_EQ(r.oldest_gone, c.oldest_gone) << c.what;
  }
}

// Makes the store refuse every event (as a full disk would) while `refusing` is set, through
// a trigger that a second connection installs.
class Refusal {
 public:
  explicit Refusal(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_busy_timeout(db_, 5000);
    exec(
        "CREATE TABLE IF NOT EXISTS refuse(x);"
        "CREATE TRIGGER IF NOT EXISTS refuse_events BEFORE INSERT ON events WHEN EXISTS (SELECT 1 FROM refuse)"
        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  }
  ~Refusal() { sqlite3_close(db_); }
  void set(bool refusing) { exec(refusing ? "INSERT INTO refuse VALUES(1)" : "DELETE FROM refuse"); }

 private:
  void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  sqlite3* db_ = nullptr;
};

TEST(GatewayAcknowledge, WhileTheStoreRefusesNothingIsDeletedAndPollsPauseBeyondTheHold) {
  struct Case {
    const char* what;
    Family family;
    bool hands_out_once;
    int hold_events;
    bool pauses;
  };
  const Case cases[] = {
      {"a reader keeps its records", Family::Dlm, false, 2, false},
      {"a controller's events are held while the hold has room", Family::Kac, true, 100, false},
      {"a full hold pauses the controller's polls", Family::Kac, true, 2, true},
  };
  for (const auto& c : cases) {
    Config config = reader_site();
    config.channels[0].devices[0].family = c.family;
    config.hold_events = c.hold_events;
    TempStore temp("refuse");
    auto store = temp.open();
    Refusal refusal(temp.path);
    VirtualClock clock;
    Stopper stopper{clock};
    Metrics metrics;
    ChannelState& state = metrics.add_channel("bus");
    std::vector<DeviceState*> devices = {&metrics.add_device("reader", "x", "bus")};
    KeepingIo io(clock, stopper, *store);
    io.records = {"A", "B", "C", "D", "E", "F"};
    io.hands_out_once = c.hands_out_once;
    io.end = milliseconds(60000);
    // The store refuses for the first 10 s; what the worker does meanwhile is looked at then.
    refusal.set(true);
    bool accepted = false;
    int polls_while_refusing = 0;
    bool paused_while_refusing = false;
    io.on_tick = [&](milliseconds now) {
      if (!accepted && now >= milliseconds(10000)) {
        accepted = true;
        polls_while_refusing = io.polls;
        paused_while_refusing = metrics.polls_paused;
        EXPECT_TRUE(io.deleted.empty()) << c.what;  // nothing deleted that is not stored
        refusal.set(false);
      }
    };
    ChannelWorker worker(config, config.channels[0], io, *store, metrics, state, devices, stopper, 1);
    // A paused worker makes no exchange: its waits move the time on.
    worker.hooks().before_wait = [&](Time) {
      io.on_tick(clock.elapsed());
      if (clock.elapsed() >= io.end) stopper.stop();
    };
    worker.run();
    ASSERT_TRUE(accepted) << c.what;
    EXPECT_EQ(paused_while_refusing, c.pauses) << c.what;
    if (c.pauses) {
      EXPECT_EQ(polls_while_refusing, 1) << c.what;  // the first poll filled the hold
    }
    EXPECT_FALSE(metrics.polls_paused) << c.what;  // resumed by itself
    EXPECT_EQ(metrics.held_events, 0u) << c.what;
    EXPECT_TRUE(io.records.empty()) << c.what;
    for (const char* card : {"A", "B", "C", "D", "E", "F"})
      EXPECT_EQ(KeepingIo::stored_count(*store, card), 1) << c.what << ": " << card;
    EXPECT_EQ(io.deleted_unstored, 0) << c.what;
  }
}

}  // namespace
}  // namespace qelta::gateway
