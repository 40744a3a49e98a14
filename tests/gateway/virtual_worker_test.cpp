// One channel's worker on virtual time, against a scripted channel: every exchange moves the
// clock by what it would take (a reply a few milliseconds, a time-out its full time), waits jump
// to their end, so each run is the same and an hour of polling takes milliseconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "card_sync.h"
#include "clock.h"
#include "command_request.h"
#include "metrics.h"
#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"
#include "store.h"
#include "worker.h"

namespace qelta::gateway {
namespace {

using std::chrono::duration_cast;

// The channel as the worker sees it: devices that answer or not (by a rule of the virtual
// time), a peer that closes after every n-th reply, the store of what was asked when.
class ScriptedIo : public ChannelIo {
 public:
  ScriptedIo(VirtualClock& clock, Stopper& stopper, milliseconds run_for)
      : clock_(clock), stopper_(stopper), end_(run_for) {}

  std::function<bool(const Device&, milliseconds now)> answers = [](const Device&, milliseconds) { return true; };
  int close_after_replies = 0;  // the peer closes after every n-th reply (0: never)
  milliseconds reply_time{5};

  struct Poll {
    std::string device;
    milliseconds at;
    bool answered;
  };
  std::vector<Poll> polls;
  int opens = 0, closes = 0, clocks_set = 0;

  int32_t open() override {
    tick(milliseconds(1));
    ++opens;
    peer_closed_ = false;
    replies_ = 0;
    id_ = 7;
    return QELTA_OK;
  }
  void close() override {
    ++closes;
    id_ = 0;
  }
  int32_t begin_session(const Device&, uint32_t) override { return QELTA_OK; }
  void end_session(const Device&, uint32_t) override {}
  int32_t set_clock(const Device& d, uint32_t timeout_ms, const std::tm&) override {
    if (!reachable(d)) {
      polls.push_back({d.id, clock_.elapsed(), false});  // the first exchange of a poll failed
      return fail(timeout_ms);
    }
    tick(reply_time);
    ++clocks_set;
    return QELTA_OK;
  }
  int32_t poll(const Device& d, uint32_t timeout_ms, std::vector<Event>& events) override {
    const milliseconds at = clock_.elapsed();
    if (!reachable(d)) {
      polls.push_back({d.id, at, false});
      return fail(timeout_ms);
    }
    tick(reply_time);
    polls.push_back({d.id, at, true});
    Event e;
    e.code = 1;
    e.card = d.id + "-" + std::to_string(++sent_[d.id]);
    events.push_back(e);
    if (close_after_replies > 0 && ++replies_ % close_after_replies == 0) peer_closed_ = true;
    return QELTA_OK;
  }
  int32_t acknowledge(const Device&, uint32_t, int) override { return QELTA_OK; }  // hands out once
  Drained drain(uint32_t quiet_ms, uint32_t) override {
    if (peer_closed_) return {0, true};  // the read gives nothing at once
    tick(milliseconds(quiet_ms));
    return {};
  }
  int32_t id() const override { return id_; }

  int sent(const std::string& device) { return sent_[device]; }
  std::vector<milliseconds> answered_at(const std::string& device) const {
    std::vector<milliseconds> out;
    for (const auto& p : polls)
      if (p.device == device && p.answered) out.push_back(p.at);
    return out;
  }

 private:
  bool reachable(const Device& d) { return !peer_closed_ && answers(d, clock_.elapsed()); }
  // A closed peer gives a broken reply (the CRC never closes) after the time-out, like a silent one.
  int32_t fail(uint32_t timeout_ms) {
    tick(milliseconds(timeout_ms));
    return peer_closed_ ? QELTA_ERR_CRC : QELTA_ERR_TIMEOUT;
  }
  void tick(milliseconds time) {
    clock_.advance(time);
    if (clock_.elapsed() >= end_) stopper_.stop();
  }

  VirtualClock& clock_;
  Stopper& stopper_;
  milliseconds end_;
  bool peer_closed_ = false;
  int replies_ = 0;
  int32_t id_ = 0;
  std::map<std::string, int> sent_;
};

struct TempStore {
  std::string path;
  std::unique_ptr<Store> store;
  explicit TempStore(const std::string& name)
      : path(::testing::TempDir() + "/qelta-gateway-" + name + "-" + std::to_string(getpid()) + ".db") {
    remove();
    std::string error;
    store = Store::open(path, false, error);
    EXPECT_TRUE(store) << error;
  }
  ~TempStore() {
    store.reset();
    remove();
  }
  void remove() {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
};

// A TCP channel with the named devices, polled every second, time-out 300 ms.
struct Site {
  Config config;
  VirtualClock clock;
  Stopper stopper{clock};
  Metrics metrics;
  ChannelState* state = nullptr;
  std::vector<DeviceState*> devices;
  Site(std::vector<std::string> ids, bool tcp = true) {
    config.gateway_id = "gw";
    config.site = "s";
    config.reconnect_min_ms = 500;
    config.reconnect_max_ms = 30000;
    Channel c;
    c.name = "bus";
    if (tcp) {
      c.host = "127.0.0.1";
      c.port = 4001;
    } else {
      c.serial = "/dev/ttyS9";
    }
    c.timeout_ms = 300;
    for (size_t i = 0; i < ids.size(); ++i) {
      Device d;
      d.id = ids[i];
      d.address = static_cast<int>(i) + 1;
      d.interval_ms = 1000;
      c.devices.push_back(d);
    }
    config.channels.push_back(c);
    state = &metrics.add_channel("bus");
    for (const auto& id : ids) devices.push_back(&metrics.add_device(id, "kac", "bus"));
  }
  const Channel& channel() const { return config.channels[0]; }
};

TEST(GatewayWorker, DeviceDeadFromTheStartHasItsStatusAtTheFirstFailedPoll) {
  Site site({"alive", "dead"});
  ScriptedIo io(site.clock, site.stopper, milliseconds(10 * 60 * 1000));
  io.answers = [](const Device& d, milliseconds) { return d.id == "alive"; };
  TempStore temp("dead");
  ChannelWorker worker(site.config, site.channel(), io, *temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 1);
  DeviceState& dead = *site.devices[1];
  int checked = 0;
  worker.hooks().after_commit = [&](PollStep& step) {
    if (step.device.id != "dead" || checked++ > 0) return;
    // Before the first failed poll is accounted: nothing to publish yet.
    EXPECT_FALSE(dead.polled);
  };
  uint64_t version_after_first = 0;
  worker.hooks().before_wait = [&](Time) {
    if (checked == 1 && version_after_first == 0) {
      // Right after the first failed poll: a status to publish (offline, the time-out).
      EXPECT_TRUE(dead.polled);
      EXPECT_FALSE(dead.online);
      EXPECT_EQ(dead.last_status, QELTA_ERR_TIMEOUT);
      version_after_first = dead.version;
      EXPECT_GT(version_after_first, 0u);
    }
  };
  worker.run();
  ASSERT_GT(version_after_first, 0u);
  // Three tries at its interval, then one every 30 s: 3 + 10 min / 30.3 s.
  int tries = 0;
  for (const auto& p : io.polls) tries += p.device == "dead" ? 1 : 0;
  EXPECT_GE(tries, 3 + 18);
  EXPECT_LE(tries, 3 + 20);
  EXPECT_EQ(io.opens, 1);  // the channel itself was never at fault
  EXPECT_TRUE(site.devices[0]->online);
  EXPECT_EQ(site.state->rounds, static_cast<uint64_t>(tries));  // a round ends with each poll of the slowest
}

TEST(GatewayWorker, PeerClosingAfterEverySecondReplyCostsOneBackoffPerDrop) {
  Site site({"a", "b"});
  ScriptedIo io(site.clock, site.stopper, milliseconds(5 * 60 * 1000));
  io.close_after_replies = 2;
  TempStore temp("drops");
  ChannelWorker worker(site.config, site.channel(), io, *temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 2);
  worker.run();
  // Each drop shows at the next poll (its reply broken, the peer found closed): the channel is
  // opened again after one back-off from the floor, and both devices answer on the new one.
  int failed = 0;
  for (const auto& p : io.polls) failed += p.answered ? 0 : 1;
  EXPECT_GT(io.opens, 100);
  EXPECT_LE(failed, io.opens);  // one failed poll per connection, never two
  for (const char* id : {"a", "b"}) {
    const auto at = io.answered_at(id);
    ASSERT_GT(at.size(), 100u) << id;
    milliseconds longest{0};
    for (size_t i = 1; i < at.size(); ++i) longest = std::max(longest, at[i] - at[i - 1]);
    // Its interval, or at worst one time-out and one back-off (500 ms) on top of it.
    EXPECT_LE(longest.count(), 1000 + 300 + 500 + 20) << id;
    EXPECT_TRUE(site.devices[id[0] - 'a']->online) << id;
  }
  // Nothing lost, nothing twice: every event the devices handed over is stored once.
  const auto rows = temp.store->after(0, 100000);
  EXPECT_EQ(rows.size(), static_cast<size_t>(io.sent("a") + io.sent("b")));
  EXPECT_EQ(site.state->connects, static_cast<uint64_t>(io.opens));
  EXPECT_EQ(io.closes, io.opens);  // every connection closed, the last one at the stop
}

TEST(GatewayWorker, SilentDeviceComingBackReturnsToItsInterval) {
  Site site({"steady", "away"}, false);
  ScriptedIo io(site.clock, site.stopper, milliseconds(4 * 60 * 1000));
  // "away" answers for 10 s, is gone until 100 s, then answers again.
  io.answers = [](const Device& d, milliseconds t) {
    return d.id == "steady" || t < milliseconds(10000) || t >= milliseconds(100000);
  };
  TempStore temp("silent");
  ChannelWorker worker(site.config, site.channel(), io, *temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 3);
  std::vector<std::pair<milliseconds, bool>> online;  // away's state after each of its polls
  worker.hooks().before_wait = [&](Time) {
    const bool now = site.devices[1]->online;
    if (online.empty() || online.back().second != now) online.push_back({site.clock.elapsed(), now});
  };
  worker.run();
  std::vector<milliseconds> tries;
  for (const auto& p : io.polls)
    if (p.device == "away" && !p.answered) tries.push_back(p.at);
  // Three failed polls a second apart, then the slow pace (30 s plus the time-out) until it answers.
  ASSERT_GE(tries.size(), 5u);
  EXPECT_LE((tries[2] - tries[0]).count(), 2 * 1320);
  for (size_t i = 3; i < tries.size(); ++i) {
    EXPECT_GE((tries[i] - tries[i - 1]).count(), 30000) << i;
    EXPECT_LE((tries[i] - tries[i - 1]).count(), 30400) << i;
  }
  EXPECT_LT(tries.back().count(), 100000);
  const auto answered = io.answered_at("away");
  const auto back =
      std::find_if(answered.begin(), answered.end(), [](milliseconds t) { return t >= milliseconds(100000); });
  ASSERT_NE(back, answered.end());
  EXPECT_LE((*back - tries.back()).count(), 30400);  // at its next slow try
  ASSERT_GT(answered.end() - back, 100);
  EXPECT_LE((*(back + 1) - *back).count(), 1010);  // and at its interval again
  ASSERT_EQ(online.size(), 3u);
  EXPECT_TRUE(online[0].second);
  EXPECT_FALSE(online[1].second);  // offline from its third failure
  EXPECT_TRUE(online[2].second);
  // The steady device was polled at its interval all along.
  const auto steady = io.answered_at("steady");
  for (size_t i = 1; i < steady.size(); ++i) EXPECT_LE((steady[i] - steady[i - 1]).count(), 1000 + 310) << i;
}

TEST(GatewayWorker, HooksAndPostedWorkInTheirPlaceBetweenTwoPolls) {
  Site site({"door"});
  ScriptedIo io(site.clock, site.stopper, milliseconds(3500));
  TempStore temp("hooks");
  ChannelWorker worker(site.config, site.channel(), io, *temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 4);
  std::vector<std::string> order;
  worker.hooks().after_reply = [&](PollStep& step) {
    order.push_back("reply " + std::to_string(step.events.size()) + " stored " +
                    std::to_string(temp.store->last_seq()));
    if (order.size() == 1)
      worker.post([&](ChannelIo& channel) { order.push_back("task on " + std::to_string(channel.id())); });
  };
  worker.hooks().after_commit = [&](PollStep& step) {
    order.push_back(std::string("commit ") + (step.stored ? "stored " : "refused ") +
                    std::to_string(temp.store->last_seq()));
  };
  worker.run();
  const std::vector<std::string> expected = {
      "reply 1 stored 0", "commit stored 1", "task on 7",  // posted during the poll: run right after it
      "reply 1 stored 1", "commit stored 2", "reply 1 stored 2", "commit stored 3",
      "reply 1 stored 3", "commit stored 4", "reply 1 stored 4", "commit stored 5",
  };
  EXPECT_EQ(order, expected);
  EXPECT_EQ(io.clocks_set, 1);  // at start, then once a day
}

TEST(GatewayWorker, ChannelThatDoesNotOpenBacksOffWithJitterUpToItsCap) {
  Site site({"door"});
  site.config.reconnect_min_ms = 50;
  site.config.reconnect_max_ms = 200;
  struct RefusingIo : ScriptedIo {
    using ScriptedIo::ScriptedIo;
    int32_t open() override {
      ScriptedIo::open();
      return QELTA_ERR_OPEN;
    }
  } io(site.clock, site.stopper, milliseconds(5000));
  std::vector<milliseconds> tries;
  TempStore temp("refusing");
  ChannelWorker worker(site.config, site.channel(), io, *temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 5);
  worker.hooks().before_wait = [&](Time) { tries.push_back(site.clock.elapsed()); };
  worker.run();
  ASSERT_GT(tries.size(), 20u);
  const int bases[] = {50, 100, 200, 200, 200, 200};
  for (size_t i = 1; i < tries.size(); ++i) {
    const int base = bases[std::min<size_t>(i - 1, 5)];
    EXPECT_GE((tries[i] - tries[i - 1]).count(), base - base / 4) << i;
    EXPECT_LE((tries[i] - tries[i - 1]).count(), base + 1) << i;  // + the open's own millisecond
  }
  EXPECT_EQ(site.state->open_failures, static_cast<uint64_t>(io.opens));
  // The device has its status although it was never polled.
  EXPECT_TRUE(site.devices[0]->polled);
  EXPECT_EQ(site.devices[0]->last_status, QELTA_ERR_OPEN);
  EXPECT_TRUE(io.polls.empty());
}

}  // namespace
}  // namespace qelta::gateway

namespace qelta::gateway {
namespace {

off_t file_size(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 ? s.st_size : 0;
}

// The disk fills up under the store (a file-size limit on the process, as a full disk refuses a
// write): the worker keeps the refused events, polls that device no more until they are in the
// store, and loses nothing once the disk has room again.
TEST(GatewayWorker, StoreRefusingKeepsTheEventsAndHoldsTheDevice) {
  Site site({"door"}, false);
  ScriptedIo io(site.clock, site.stopper, milliseconds(60000));
  TempStore temp("full");
  ChannelWorker worker(site.config, site.channel(), io, *temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 6);
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  milliseconds full_from{-1}, full_until{-1};
  size_t polls_when_full = 0;
  worker.hooks().after_commit = [&](PollStep& step) {
    if (full_from.count() < 0 && step.stored && temp.store->last_seq() == 5) {
      // Five events in: no more room than the files take now.
      const off_t size = std::max(file_size(temp.path + "-wal"), file_size(temp.path));
      rlimit full = original;
      full.rlim_cur = static_cast<rlim_t>(size);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
      full_from = site.clock.elapsed();
      polls_when_full = io.polls.size();
    }
  };
  worker.hooks().before_wait = [&](Time) {
    if (full_from.count() >= 0 && full_until.count() < 0 && site.clock.elapsed() - full_from > milliseconds(20000)) {
      EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);
      full_until = site.clock.elapsed();
      // While full: the poll whose events were refused, none after it.
      EXPECT_EQ(io.polls.size(), polls_when_full + 1);
    }
  };
  worker.run();
  setrlimit(RLIMIT_FSIZE, &original);
  signal(SIGXFSZ, old_handler);
  ASSERT_GE(full_until.count(), 0);
  // Tried again every second while full.
  EXPECT_GE(site.metrics.store_failures, 19u);
  EXPECT_LE(site.metrics.store_failures, 22u);
  const auto rows = temp.store->after(0, 1000);
  ASSERT_EQ(rows.size(), static_cast<size_t>(io.sent("door")));
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_NE(rows[i].doc.find("\"card\":\"door-" + std::to_string(i + 1) + "\""), std::string::npos) << rows[i].doc;
  EXPECT_EQ(site.metrics.stored_events, rows.size());
}

}  // namespace
}  // namespace qelta::gateway

namespace qelta::gateway {
namespace {

const std::string kAliceKey = "alice-key-long-enough-to-use";

// A card list as alice's client signs it; `version` 0 asks for the read-back check.
std::string signed_list(const std::string& id, int64_t version, int cards, int64_t ms) {
  nlohmann::json j = {{"request_id", id}, {"operator", "alice"}, {"timestamp", utc_text(ms)}};
  if (version == 0) {
    j["check"] = true;
  } else {
    j["version"] = version;
    j["cards"] = nlohmann::json::array();
    for (int i = 0; i < cards; ++i) {
      char card[16];
      std::snprintf(card, sizeof card, "%04X", 0x0100 + i);
      j["cards"].push_back({{"card", card}});
    }
  }
  j["signature"] = hmac_sha256_hex(kAliceKey, canonical_form(j));
  return j.dump();
}

// One KAC controller polled every 20 s, alice may send it card lists, two cards a second.
struct CardSite : Site {
  TempStore temp;
  CommandDesk desk;
  Outbox outbox;
  std::unique_ptr<CardSync> cards;
  explicit CardSite(const std::string& name, uint16_t port = 0)
      : Site({"door"}), temp(name), desk(config, *temp.store) {
    config.channels[0].port = port;
    config.channels[0].devices[0].interval_ms = 20000;
    config.operators.push_back({"alice", {}, {}, {kAliceKey}});
    config.rules.push_back({"alice", {"cards"}, {"door"}});
    config.commands.cards_per_second = 2;
    cards = std::make_unique<CardSync>(config, *temp.store, desk, outbox);
  }
  std::string accept(const std::string& payload) {
    for (const auto& o : cards->receive("door", payload, clock.wall_ms()))
      if (o.topic.find("/reply/") != std::string::npos) return nlohmann::json::parse(o.payload).value("state", "");
    return "";
  }
};

// The worker's wake-up comes with what gives the worker card work, and with nothing else.
TEST(GatewayWorkerCards, AcceptedListOrCheckWakesTheChannel) {
  CardSite site("cards-wake");
  int wakes = 0;
  site.cards->on_accept(site.channel(), [&] { ++wakes; });
  const int64_t now = site.clock.wall_ms();
  EXPECT_EQ(site.accept(signed_list("check-0", 0, 0, now)), "refused");  // no list held yet
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(site.accept(signed_list("list-2", 2, 3, now)), "accepted");
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(site.accept(signed_list("list-2", 2, 3, now)), "accepted");  // a redelivery: nothing new
  EXPECT_EQ(site.accept(signed_list("list-1", 1, 3, now)), "refused");   // older
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(site.accept(signed_list("check-1", 0, 0, now)), "accepted");
  EXPECT_EQ(wakes, 2);
  site.cards->on_accept(site.channel(), nullptr);
  EXPECT_EQ(site.accept(signed_list("list-3", 3, 3, now)), "accepted");
  EXPECT_EQ(wakes, 2);
}

// A list accepted while the worker waits for the next poll, 20 s away, is written in that gap,
// at the rate: 15 cards (the bulk write's most) take 7.5 s, so the next exchange waits that long
// even for a newer list accepted right after the first one.
TEST(GatewayWorkerCards, ListAcceptedDuringAWaitIsWrittenBeforeTheNextPollAtTheRate) {
  auto controller = std::make_shared<sim::kac::KacController>(1);
  sim::TcpServer server(sim::kac::KacController::shared_session(controller));
  CardSite site("cards-gap", server.port());
  const auto io = library_io(site.channel(), 0);
  ChannelWorker worker(site.config, site.channel(), *io, *site.temp.store, site.metrics, *site.state, site.devices,
                       site.stopper, 7);
  worker.sync_cards(site.cards.get());
  std::vector<milliseconds> polls;
  worker.hooks().after_reply = [&](PollStep&) { polls.push_back(site.clock.elapsed()); };
  struct Exchange {
    milliseconds at;
    nlohmann::json status;
  };
  std::vector<Exchange> exchanges;  // each card exchange publishes the list's status once
  int sent = 0;
  worker.hooks().before_wait = [&](Time) {
    for (const auto& o : site.outbox.take())
      if (o.topic == site.cards->status_topic("door"))
        exchanges.push_back({site.clock.elapsed(), nlohmann::json::parse(o.payload)});
    if (sent == 0 && polls.size() == 1) {
      // After the first poll, the wait for the second chosen: the list comes now.
      EXPECT_EQ(site.accept(signed_list("list-1", 1, 20, site.clock.wall_ms())), "accepted");
      ++sent;
    } else if (sent == 1 && exchanges.size() == 1) {
      // Right after its first exchange, a newer list with one card more.
      EXPECT_EQ(site.accept(signed_list("list-2", 2, 21, site.clock.wall_ms())), "accepted");
      ++sent;
    }
    if (site.clock.elapsed() >= milliseconds(50000)) site.stopper.stop();
  };
  worker.run();

  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ((polls[1] - polls[0]).count(), 20000);  // the card work did not move the polls
  EXPECT_EQ((polls[2] - polls[1]).count(), 20000);
  ASSERT_EQ(exchanges.size(), 3u);
  const auto field = [&](size_t i, const char* key) { return exchanges[i].status[key]; };
  EXPECT_EQ(field(0, "version"), 1);
  EXPECT_EQ(field(0, "written"), 15);
  EXPECT_LT(exchanges[0].at, polls[0] + milliseconds(100));  // at once, not at the next poll
  EXPECT_EQ(field(1, "version"), 2);
  EXPECT_EQ(field(1, "written"), 6);  // the 5 the first list had left and the new one
  EXPECT_EQ((exchanges[1].at - exchanges[0].at).count(), 7500);
  // The card count: done, and the controller holds no card the gateway did not write.
  EXPECT_EQ(field(2, "done"), true);
  EXPECT_EQ(field(2, "left"), 0);
  EXPECT_EQ((exchanges[2].at - exchanges[1].at).count(), 3000);
  EXPECT_LT(exchanges[2].at, polls[1]);
  const auto written = site.temp.store->written_cards("door");
  EXPECT_EQ(written.size(), 21u);
  for (const auto& w : written) EXPECT_EQ(w.state, "written") << w.card;
}

}  // namespace
}  // namespace qelta::gateway
