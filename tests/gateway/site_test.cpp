// The gateway process against a site of simulated devices on loopback and a real broker started
// and stopped here: every event arrives, once after dropping repeats by key, through a SIGKILL of
// the gateway and an outage of the broker; a dead controller on a bus costs the others no more
// than its time-out budget; a bad configuration stops the start with its line, and so do a busy
// port and a store it cannot use; the events command in each of its forms; two shards of one
// site. Every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "command_request.h"
#include "devices.h"
#include "sim/kac/card_store.h"
#include "sim/kac/controller.h"
#include "sim/kac/variants.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"
#include "sim/tkb/controller.h"
#include "sim/zwl/unit.h"
#include "store.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// A child process, killed (SIGKILL) when the object goes if still running.
class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    start(argv, out, err);
  }
  ~Process() { kill(SIGKILL); }
  void start(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    pid_ = fork();
    if (pid_ == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  // Sends the signal and waits (at most 5 s) for the end; the exit status.
  int kill(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  int wait_exit(int timeout_ms) {
    int status = 0;
    for (int i = 0; i < timeout_ms / 10; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return -2;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

bool eventually(const std::function<bool()>& done, int timeout_ms) {
  const auto end = steady_clock::now() + milliseconds(timeout_ms);
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return done();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A work folder of its own per test.
struct Folder {
  std::string path;
  explicit Folder(const std::string& name) {
    path = ::testing::TempDir() + "/qelta-gateway-" + name + "-" + std::to_string(getpid());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    if (!::testing::Test::HasFailure()) fs::remove_all(path);
  }
};

std::map<std::string, int> produced(const std::string& dir) {
  std::map<std::string, int> out;
  std::istringstream in(read_file(dir + "/produced.txt"));
  std::string id;
  int n = 0;
  while (in >> id >> n) out[id] = n;
  return out;
}

// A metric's value from the /metrics text, or -1.
double metric(const std::string& text, const std::string& name_and_labels) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name_and_labels + " ", 0) == 0) return std::stod(line.substr(name_and_labels.size() + 1));
  return -1;
}

std::string get_metrics(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(2, 0);
  auto r = client.Get("/metrics");
  return r && r->status == 200 ? r->body : std::string();
}

// A subscriber with a session that the broker keeps (and, with its persistence, restores after a
// restart), so that nothing published while it reconnects passes it by.
class Subscriber {
 public:
  Subscriber(int port, const std::string& topic, const char* user = nullptr, const char* password = nullptr)
      : topic_(topic) {
    mosquitto_lib_init();
    m_ = mosquitto_new("qelta-gateway-test-subscriber", false, this);
    if (user) mosquitto_username_pw_set(m_, user, password);
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->topic_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(
        m_, [](mosquitto*, void* self, int, int, const int*) { static_cast<Subscriber*>(self)->subscribed_ = true; });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard<std::mutex> g(s->lock_);
      s->messages_.emplace_back(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
    });
    mosquitto_reconnect_delay_set(m_, 1, 1, false);
    mosquitto_connect_async(m_, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_);
  }
  ~Subscriber() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
    mosquitto_lib_cleanup();
  }
  bool subscribed() const { return subscribed_; }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> g(lock_);
    return messages_;
  }

 private:
  std::string topic_;
  std::atomic<bool> subscribed_{false};
  mosquitto* m_ = nullptr;
  std::mutex lock_;
  std::vector<std::string> messages_;
};

class Broker {
 public:
  Broker(const std::string& dir, int port, const std::string& extra = "allow_anonymous true\n")
      : dir_(dir), port_(port) {
    // As root the broker would turn into its own user, which may not write the folder.
    std::ofstream(dir + "/mosquitto.conf") << "user " << (getuid() == 0 ? "root" : "mosquitto") << "\n"
                                           << "listener " << port << " 127.0.0.1\n"
                                           << extra
                                           // the subscriber's queue while it reconnects holds a whole round
                                           << "max_queued_messages 100000\n"
                                           << "persistence true\npersistence_location " << dir << "/\n";
  }
  void start() {
    process_.start({QELTA_MOSQUITTO, "-c", dir_ + "/mosquitto.conf"}, dir_ + "/mosquitto.out", dir_ + "/mosquitto.out");
    // Listening once a connection is taken.
    eventually(
        [&] {
          const int fd = socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_port = htons(static_cast<uint16_t>(port_));
          a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
          close(fd);
          return up;
        },
        5000);
  }
  void stop() { process_.kill(SIGTERM); }  // saves the sessions it keeps

 private:
  std::string dir_;
  int port_;
  Process process_;
};

// A TCP proxy between the gateway and the broker that passes everything but the n-th event the
// client publishes (its PUBLISH packets on a topic ending in "/event"): that one is dropped, so
// its acknowledgement never comes. Every later connection passes everything.
class SwallowingProxy {
 public:
  SwallowingProxy(int broker_port, int swallow) : broker_port_(broker_port), swallow_(swallow) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~SwallowingProxy() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    accepter_.join();
    for (auto& t : pumps_) t.join();
    close(listener_);
  }
  int port() const { return port_; }
  int swallowed() const { return swallowed_; }

 private:
  void accept_loop() {
    bool first = true;
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int broker = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(broker_port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(broker, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(client);
        close(broker);
        continue;
      }
      const bool filter = first;
      first = false;
      pumps_.emplace_back([this, client, broker, filter] { pump(client, broker, filter); });
      pumps_.emplace_back([this, client, broker] { pump(broker, client, false); });
    }
  }
  // Copies whole MQTT packets from `from` to `to` until either side closes or the proxy stops.
  void pump(int from, int to, bool filter) {
    std::vector<uint8_t> buffer;
    int events = 0;
    uint8_t chunk[4096];
    while (!stop_) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = ::read(from, chunk, sizeof chunk);
      if (got <= 0) break;
      buffer.insert(buffer.end(), chunk, chunk + got);
      size_t at = 0;
      while (true) {
        // Fixed header: type byte, remaining length (1..4 bytes of 7 bits each).
        size_t length = 0, head = 1;
        bool whole = false;
        for (int shift = 0; at + head < buffer.size() && head <= 4; shift += 7) {
          const uint8_t b = buffer[at + head++];
          length |= static_cast<size_t>(b & 0x7F) << shift;
          if ((b & 0x80) == 0) {
            whole = true;
            break;
          }
        }
        if (!whole || at + head + length > buffer.size()) break;
        bool drop = false;
        if (filter && (buffer[at] >> 4) == 3 && length >= 2) {
          const size_t topic_length = buffer[at + head] << 8 | buffer[at + head + 1];
          const std::string topic(reinterpret_cast<const char*>(&buffer[at + head + 2]),
                                  std::min(topic_length, length - 2));
          if (topic.size() >= 6 && topic.compare(topic.size() - 6, 6, "/event") == 0 && ++events == swallow_) {
            drop = true;
            ++swallowed_;
          }
        }
        if (!drop && ::write(to, &buffer[at], head + length) != static_cast<ssize_t>(head + length)) return;
        at += head + length;
      }
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ::shutdown(to, SHUT_RDWR);
    ::shutdown(from, SHUT_RDWR);
  }

  int broker_port_, swallow_, port_ = 0, listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> swallowed_{0};
  std::thread accepter_;
  std::vector<std::thread> pumps_;
};

std::vector<std::string> gateway_command(const std::string& dir) {
  return {QELTA_GATEWAY, "--config", dir + "/site.toml"};
}

TEST(GatewaySite, EveryEventOnceAfterKeysThroughKillAndBrokerOutage) {
  Folder dir("site");
  const int mqtt_port = free_port(), http_port = free_port();
  Broker broker(dir.path, mqtt_port);
  broker.start();
  Subscriber subscriber(mqtt_port, "qelta/sim/+/event");
  ASSERT_TRUE(eventually([&] { return subscriber.subscribed(); }, 5000));
  // A few hundred devices of every family, on buses of five, and ZWL units.
  Process site({QELTA_GATEWAY_SITE,
                "--dir",
                dir.path,
                "--kac",
                "60",
                "--tkb",
                "40",
                "--qv",
                "40",
                "--dlm",
                "60",
                "--kac67",
                "10",
                "--jxt",
                "10",
                "--wvk",
                "10",
                "--zwl",
                "10",
                "--bus",
                "5",
                "--events",
                "5",
                "--every",
                "200",
                "--timeout",  // room for a loaded machine: a late reply's events are gone for good
                "1000",
                "--interval",
                "50",
                "--mqtt",
                std::to_string(mqtt_port),
                "--http",
                std::to_string(http_port)},
               dir.path + "/site.out", dir.path + "/site.out");
  ASSERT_TRUE(eventually(
      [&] { return fs::exists(dir.path + "/site.toml") && read_file(dir.path + "/site.out").size() > 0; }, 5000));
  ASSERT_TRUE(eventually([&] { return !produced(dir.path).empty(); }, 5000));
  const auto first = produced(dir.path);
  int first_total = 0;
  for (const auto& [id, n] : first) first_total += n;
  constexpr int kEventDevices = 60 + 40 + 40 + 60 + 10 + 10 + 10 + 10;
  ASSERT_EQ(first_total, kEventDevices * 5);

  // The broker goes away before the gateway starts: the events wait in the store.
  broker.stop();
  constexpr size_t kHandedOnBeforeKill = 40;
  setenv("QELTA_GATEWAY_TEST_HOLD_AFTER", std::to_string(kHandedOnBeforeKill).c_str(), 1);
  Process gateway(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");
  ASSERT_TRUE(eventually(
      [&] { return metric(get_metrics(http_port), "qelta_gateway_stored_events_total") == first_total; }, 15000))
      << read_file(dir.path + "/gateway.err");

  // The broker returns; the gateway is killed in the middle of handing the backlog on: its
  // test hook holds the rest back after the first events, so the kill leaves them pending.
  broker.start();
  ASSERT_TRUE(eventually(
      [&] {
        return metric(get_metrics(http_port), "qelta_gateway_published_total") ==
               static_cast<double>(kHandedOnBeforeKill);
      },
      10000));
  ASSERT_TRUE(eventually([&] { return subscriber.messages().size() >= kHandedOnBeforeKill; }, 10000));
  gateway.kill(SIGKILL);
  const size_t before_restart = subscriber.messages().size();
  unsetenv("QELTA_GATEWAY_TEST_HOLD_AFTER");
  gateway.start(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");

  // A second round of events while the broker is down once more.
  ASSERT_TRUE(eventually([&] { return metric(get_metrics(http_port), "qelta_gateway_broker_connected") == 1; }, 10000));
  broker.stop();
  fs::remove(dir.path + "/produced.txt");
  ::kill(site.pid(), SIGUSR1);
  ASSERT_TRUE(eventually([&] { return !produced(dir.path).empty(); }, 10000));
  std::this_thread::sleep_for(milliseconds(500));
  broker.start();

  const auto expected = produced(dir.path);
  int total = 0;
  for (const auto& [id, n] : expected) total += n;
  ASSERT_EQ(total, kEventDevices * 10);
  std::map<std::string, std::set<std::string>> keys, cards;
  std::set<std::string> times;
  auto collect = [&] {
    keys.clear();
    cards.clear();
    times.clear();
    for (const auto& m : subscriber.messages()) {
      const auto j = nlohmann::json::parse(m);
      keys[j["device"]].insert(j["key"]);
      cards[j["device"]].insert(j["card"].get<std::string>() + "/" + j["data"].get<std::string>());
      if (j["device_time"].is_string()) times.insert(j["device_time"].get<std::string>());
    }
    size_t n = 0;
    for (const auto& [id, k] : keys) n += k.size();
    return n >= static_cast<size_t>(total);
  };
  EXPECT_TRUE(eventually(collect, 20000)) << read_file(dir.path + "/gateway.err");
  for (const auto& [id, n] : expected) {
    EXPECT_EQ(keys[id].size(), static_cast<size_t>(n)) << id;   // each once, after dropping repeats
    EXPECT_EQ(cards[id].size(), static_cast<size_t>(n)) << id;  // and none stored twice under two keys
  }
  EXPECT_EQ(keys.size(), expected.size());
  // The devices' clocks: valid texts only (no second 60).
  const std::regex clock_text(R"(20\d\d/(0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)");
  EXPECT_FALSE(times.empty());
  for (const auto& t : times) EXPECT_TRUE(std::regex_match(t, clock_text)) << t;
  EXPECT_GE(subscriber.messages().size(), static_cast<size_t>(total));
  EXPECT_EQ(before_restart, kHandedOnBeforeKill);  // killed in the middle of the backlog
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  broker.stop();
}

// The broker never acknowledges one event (the proxy swallowed it) while it acknowledges every
// later one: the sink's cursor must stay before that event, so that a gateway killed now sends
// it again after the restart. Over a plain loopback connection every message reaches the broker,
// so only a lost one shows where the cursor stands.
TEST(GatewaySite, AnEventTheBrokerNeverAcknowledgedIsSentAgainAfterAKill) {
  Folder dir("swallow");
  const int mqtt_port = free_port(), http_port = free_port();
  Broker broker(dir.path, mqtt_port);
  broker.start();
  Subscriber subscriber(mqtt_port, "qelta/sim/+/event");
  ASSERT_TRUE(eventually([&] { return subscriber.subscribed(); }, 5000));
  constexpr int kSwallowed = 3, kEvents = 2 * 4;
  SwallowingProxy proxy(mqtt_port, kSwallowed);
  Process site({QELTA_GATEWAY_SITE, "--dir", dir.path, "--kac", "2", "--events", "4", "--every", "20", "--timeout",
                "1000", "--mqtt", std::to_string(proxy.port()), "--http", std::to_string(http_port)},
               dir.path + "/site.out", dir.path + "/site.out");
  ASSERT_TRUE(eventually([&] { return !produced(dir.path).empty(); }, 5000));

  Process gateway(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");
  const auto keys = [&] {
    std::set<std::string> out;
    for (const auto& m : subscriber.messages()) out.insert(nlohmann::json::parse(m)["key"].get<std::string>());
    return out;
  };
  // Every event but the swallowed one is acknowledged, and the cursor has been written since.
  ASSERT_TRUE(eventually(
      [&] {
        const std::string text = get_metrics(http_port);
        return metric(text, "qelta_gateway_published_total") == kEvents - 1 &&
               metric(text, "qelta_gateway_store_depth{sink=\"mqtt\"}") <= kEvents - kSwallowed + 1;
      },
      10000))
      << read_file(dir.path + "/gateway.err");
  EXPECT_EQ(proxy.swallowed(), 1);
  EXPECT_EQ(keys().size(), static_cast<size_t>(kEvents - 1));
  // Where the cursor stands: before the event still waiting for its acknowledgement.
  EXPECT_EQ(metric(get_metrics(http_port), "qelta_gateway_store_depth{sink=\"mqtt\"}"), kEvents - kSwallowed + 1);
  gateway.kill(SIGKILL);

  gateway.start(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");
  EXPECT_TRUE(eventually([&] { return keys().size() == static_cast<size_t>(kEvents); }, 10000))
      << read_file(dir.path + "/gateway.err");
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  broker.stop();
}

// DLM readers and ZWL units keep their events until the gateway tells them the events are
// stored. The gateway is killed at each point of a poll that follows the device's reply and
// started again: every record reaches the subscriber, once after dropping repeats by key.
TEST(GatewaySite, KilledAtEachPointOfAPollTheKeepingDevicesLoseNothing) {
  for (const char* point : {"after_reply", "after_commit", "after_acknowledge", "after_mark"}) {
    SCOPED_TRACE(point);
    Folder dir(std::string("kill-") + point);
    const int mqtt_port = free_port(), http_port = free_port();
    Broker broker(dir.path, mqtt_port);
    broker.start();
    Subscriber subscriber(mqtt_port, "qelta/sim/+/event");
    ASSERT_TRUE(eventually([&] { return subscriber.subscribed(); }, 5000));
    Process site({QELTA_GATEWAY_SITE,
                  "--dir",
                  dir.path,
                  "--dlm",
                  "4",
                  "--zwl",
                  "2",
                  "--bus",
                  "2",
                  "--events",
                  "6",
                  "--every",
                  "20",
                  "--timeout",
                  "1000",
                  "--interval",
                  "50",
                  "--mqtt",
                  std::to_string(mqtt_port),
                  "--http",
                  std::to_string(http_port)},
                 dir.path + "/site.out", dir.path + "/site.out");
    ASSERT_TRUE(eventually([&] { return !produced(dir.path).empty(); }, 5000));
    const auto expected = produced(dir.path);

    setenv("QELTA_GATEWAY_TEST_KILL_AT", (std::string(point) + ":3").c_str(), 1);
    Process gateway(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");
    EXPECT_EQ(gateway.wait_exit(10000), -1) << "not killed at its hook";
    unsetenv("QELTA_GATEWAY_TEST_KILL_AT");
    gateway.start(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");

    std::map<std::string, std::set<std::string>> keys, cards;
    auto collect = [&] {
      keys.clear();
      cards.clear();
      for (const auto& m : subscriber.messages()) {
        const auto j = nlohmann::json::parse(m);
        keys[j["device"]].insert(j["key"]);
        cards[j["device"]].insert(j["card"].get<std::string>());
      }
      for (const auto& [id, n] : expected)
        if (cards[id].size() < static_cast<size_t>(n)) return false;
      return true;
    };
    EXPECT_TRUE(eventually(collect, 15000)) << read_file(dir.path + "/gateway.err");
    for (const auto& [id, n] : expected) {
      EXPECT_EQ(cards[id].size(), static_cast<size_t>(n)) << id;  // none lost
      EXPECT_EQ(keys[id].size(), static_cast<size_t>(n)) << id;   // none stored twice
    }
    EXPECT_EQ(gateway.kill(SIGTERM), 0);
    broker.stop();
  }
}

TEST(GatewaySite, DeadControllerCostsTheBusOnlyItsTimeoutBudget) {
  Folder dir("dead");
  const int http_port = free_port();
  Process site({QELTA_GATEWAY_SITE, "--dir", dir.path, "--dead", "1", "--interval", "100", "--timeout", "200", "--http",
                std::to_string(http_port)},
               dir.path + "/site.out", dir.path + "/site.out");
  ASSERT_TRUE(
      eventually([&] { return read_file(dir.path + "/site.out").find("site ready") != std::string::npos; }, 5000));
  Process gateway(gateway_command(dir.path), "/dev/null", dir.path + "/gateway.err");
  const std::string live = "{device=\"live-on-dead-bus\",family=\"kac\",channel=\"dead-bus\"}";
  const std::string dead = "{device=\"dead-0\",family=\"kac\",channel=\"dead-bus\"}";
  // Counted from the live controller's first poll: the gateway's start (which a loaded machine
  // stretches) is no part of the bus's budget.
  double live_before = 0;
  ASSERT_TRUE(eventually(
      [&] { return (live_before = metric(get_metrics(http_port), "qelta_gateway_polls_total" + live)) > 0; }, 10000));
  const auto started = steady_clock::now();
  std::this_thread::sleep_for(milliseconds(4000));
  const std::string text = get_metrics(http_port);
  const double seconds = duration_cast<milliseconds>(steady_clock::now() - started).count() / 1000.0;
  const double live_polls = metric(text, "qelta_gateway_polls_total" + live) - live_before;
  const double dead_polls = metric(text, "qelta_gateway_polls_total" + dead);
  const double live_cost = metric(text, "qelta_gateway_poll_latency_last_seconds" + live);
  const double dead_cost = metric(text, "qelta_gateway_poll_latency_last_seconds" + dead);
  ASSERT_GT(live_polls, 0) << text;
  ASSERT_GT(dead_cost, 0.15) << "a dead device costs at least its time-out";
  // Two failures make it silent (the site's silent_after); then one retry per 5 s at most.
  EXPECT_LE(dead_polls, 2 + 1);
  EXPECT_GE(metric(text, "qelta_gateway_device_online" + live), 1);
  EXPECT_EQ(metric(text, "qelta_gateway_device_online" + dead), 0);
  // The live controller lost no more than the dead one's polls took.
  const double alone = seconds / std::max(live_cost, 0.1);
  const double budget = dead_polls * dead_cost / std::max(live_cost, 0.1);
  EXPECT_GE(live_polls, (alone - budget) * 0.8) << "alone " << alone << " budget " << budget;
  EXPECT_NE(read_file(dir.path + "/gateway.err").find("msg=\"device silent\" device=dead-0"), std::string::npos);
}

// The broker wants a login: the gateway takes the password from the variable its configuration
// names and never shows it; a wrong one is refused, and the events wait in the store.
TEST(GatewaySite, BrokerLoginFromTheNamedVariable) {
  Folder dir("login");
  const int mqtt_port = free_port(), http_port = free_port();
  ASSERT_EQ(std::system(("mosquitto_passwd -c -b " + dir.path + "/passwd gw 'n0t-in-the-file' >/dev/null").c_str()), 0);
  Broker broker(dir.path, mqtt_port, "allow_anonymous false\npassword_file " + dir.path + "/passwd\n");
  broker.start();
  Subscriber subscriber(mqtt_port, "qelta/sim/+/event", "gw", "n0t-in-the-file");
  ASSERT_TRUE(eventually([&] { return subscriber.subscribed(); }, 5000));
  Process site({QELTA_GATEWAY_SITE, "--dir", dir.path, "--kac", "2", "--events", "3", "--every", "50", "--timeout",
                "1000", "--mqtt", std::to_string(mqtt_port), "--http", std::to_string(http_port)},
               dir.path + "/site.out", dir.path + "/site.out");
  ASSERT_TRUE(eventually([&] { return !produced(dir.path).empty(); }, 5000));
  std::string toml = read_file(dir.path + "/site.toml");
  toml.replace(toml.find("[mqtt]\n"), 7, "[mqtt]\nusername = \"gw\"\npassword_env = \"QELTA_GATEWAY_TEST_BROKER\"\n");
  std::ofstream(dir.path + "/site.toml") << toml;

  setenv("QELTA_GATEWAY_TEST_BROKER", "wrong", 1);
  Process refused(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");
  EXPECT_TRUE(eventually(
      [&] { return read_file(dir.path + "/gateway.err").find("broker refused the connection") != std::string::npos; },
      5000));
  EXPECT_TRUE(
      eventually([&] { return metric(get_metrics(http_port), "qelta_gateway_stored_events_total") == 6; }, 5000));
  EXPECT_EQ(metric(get_metrics(http_port), "qelta_gateway_published_total"), 0);
  EXPECT_EQ(refused.kill(SIGTERM), 0);

  setenv("QELTA_GATEWAY_TEST_BROKER", "n0t-in-the-file", 1);
  Process gateway(gateway_command(dir.path), dir.path + "/gateway.out", dir.path + "/gateway.err");
  EXPECT_TRUE(eventually([&] { return subscriber.messages().size() >= 6; }, 10000))
      << read_file(dir.path + "/gateway.err");
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  unsetenv("QELTA_GATEWAY_TEST_BROKER");
  EXPECT_EQ(read_file(dir.path + "/gateway.err").find("n0t-in-the-file"), std::string::npos);
  EXPECT_EQ(read_file(dir.path + "/gateway.err").find("wrong"), std::string::npos);
  broker.stop();
}

TEST(GatewayProgram, BadConfigurationGivesItsErrorLine) {
  Folder dir("bad");
  std::ofstream(dir.path + "/bad.toml") << "[gateway]\nid = \"g\"\nsite = \"s\"\n\n[[channel]]\nname = \"a\"\n"
                                        << "tcp = \"127.0.0.1:1\"\n  [[channel.device]]\n  id = \"d\"\n"
                                        << "  family = \"kac\"\n  address = 1\n  interval = 5\n";
  for (const char* mode : {"run", "check"}) {
    Process p(mode == std::string("run") ? std::vector<std::string>{QELTA_GATEWAY, "--config", dir.path + "/bad.toml"}
                                         : std::vector<std::string>{QELTA_GATEWAY, "check", dir.path + "/bad.toml"},
              dir.path + "/out", dir.path + "/err");
    EXPECT_EQ(p.wait_exit(5000), 1) << mode;
  }
  const std::string line = dir.path + "/bad.toml:12: device 'd': unknown key 'interval'\n";
  EXPECT_EQ(read_file(dir.path + "/err"), line + line);
  EXPECT_EQ(read_file(dir.path + "/out"), "");
}

// A configuration of one channel to a port where nothing answers, its store and endpoint in `dir`.
std::string lone_config(const std::string& dir, const std::string& store, int http_port) {
  std::ostringstream toml;
  toml << "[gateway]\nid = \"g\"\nsite = \"s\"\nstore = \"" << store << "\"\n\n[stdout]\nenabled = true\n\n";
  if (http_port > 0) toml << "[http]\nport = " << http_port << "\n\n";
  toml << "[[channel]]\nname = \"a\"\ntcp = \"127.0.0.1:" << free_port()
       << "\"\n  [[channel.device]]\n  id = \"d\"\n  family = \"kac\"\n  address = 1\n";
  const std::string path = dir + "/lone.toml";
  std::ofstream(path) << toml.str();
  return path;
}

// What stops the start: each refusal ends the gateway with status 1 and says why, with the path
// or port it concerns.
TEST(GatewayProgram, StartRefusedWithItsReason) {
  Folder dir("refused");
  const int busy_port = free_port();
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(busy_port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  const std::string newer = dir.path + "/newer.db", foreign = dir.path + "/foreign.db", plain = dir.path + "/plain.db";
  {
    std::string error;
    ASSERT_TRUE(qelta::gateway::Store::open(newer, true, error)) << error;
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=4", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE orders(id INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::ofstream(plain) << "not a database, but long enough to be read as a header of one..........\n";
  struct Case {
    const char* what;
    std::string store;
    int http_port;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a busy HTTP port",
       dir.path + "/ok.db",
       busy_port,
       {"metrics endpoint not bound", "port=" + std::to_string(busy_port)}},
      {"a store of a newer version", newer, free_port(), {"store not opened", newer, "version 4", "(3)"}},
      {"an SQLite file that is no store", foreign, free_port(), {"not a gateway store", foreign, "orders"}},
      {"a file that is no database", plain, free_port(), {"store not opened", plain, "not a database"}},
      {"a store in a folder that is not there", dir.path + "/none/g.db", free_port(), {"store not opened"}},
  };
  for (const auto& c : cases) {
    const std::string err = dir.path + "/err.txt";
    fs::remove(err);
    Process p({QELTA_GATEWAY, "--config", lone_config(dir.path, c.store, c.http_port)}, "/dev/null", err);
    EXPECT_EQ(p.wait_exit(10000), 1) << c.what;
    const std::string text = read_file(err);
    for (const auto& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << text;
  }
  close(listener);
}

// The events command, in each form of --since, against a store the test fills: events three
// hours old, 90 s old and new.
TEST(GatewayProgram, EventsSinceInEachForm) {
  using qelta::gateway::Event;
  Folder dir("events");
  const std::string store_path = dir.path + "/events.db";
  const int64_t now = qelta::gateway::now_ms();
  const int64_t old_ms = now - 3 * 3600000, recent_ms = now - 90000;
  {
    std::string error;
    auto store = qelta::gateway::Store::open(store_path, true, error);
    ASSERT_TRUE(store) << error;
    const qelta::gateway::Origin origin{"g", "s", "d", "kac", "a", 1};
    auto events = [](std::vector<std::string> cards) {
      std::vector<Event> out;
      for (auto& c : cards) {
        Event e;
        e.card = c;
        out.push_back(e);
      }
      return out;
    };
    ASSERT_TRUE(store->append(origin, events({"c1", "c2"}), old_ms, error));
    ASSERT_TRUE(store->append(origin, events({"c3"}), recent_ms, error));
    ASSERT_TRUE(store->append(origin, events({"c4", "c5"}), now, error));
  }
  const std::string config = lone_config(dir.path, store_path, 0);
  // The time of the 90 s old event, to the second (rounded down, so that it is included).
  const std::string recent = qelta::gateway::utc_text(recent_ms).substr(0, 19);
  std::string spaced = recent;
  spaced[10] = ' ';
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string cards;  // the cards printed, in order
  };
  const Case cases[] = {
      {{"--store", store_path, "--since", "0"}, 0, "c1 c2 c3 c4 c5"},
      {{"--store", store_path, "--since", "3"}, 0, "c4 c5"},
      {{"--store", store_path, "--since", "5"}, 0, ""},
      {{"--store", store_path, "--since", "2h"}, 0, "c3 c4 c5"},
      {{"--store", store_path, "--since", "1m"}, 0, "c4 c5"},
      {{"--store", store_path, "--since", "1d"}, 0, "c1 c2 c3 c4 c5"},
      {{"--store", store_path, "--since", "300s"}, 0, "c3 c4 c5"},
      {{"--store", store_path, "--since", recent + "Z"}, 0, "c3 c4 c5"},
      {{"--store", store_path, "--since", recent}, 0, "c3 c4 c5"},
      {{"--store", store_path, "--since", spaced}, 0, "c3 c4 c5"},
      {{"--config", config, "--since", "0", "--limit", "2"}, 0, "c1 c2"},
      {{"--store", store_path, "--since", "5w"}, 2, ""},
      {{"--store", store_path, "--since", "yesterday"}, 2, ""},
      {{"--store", store_path}, 2, ""},
      {{"--store", store_path, "--config", config, "--since", "0"}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QELTA_GATEWAY, "events"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string out = dir.path + "/out.txt";
    fs::remove(out);
    Process p(argv, out, dir.path + "/err.txt");
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    ASSERT_EQ(p.wait_exit(10000), c.status) << what;
    std::istringstream lines(read_file(out));
    std::string line, cards;
    while (std::getline(lines, line)) {
      const auto j = nlohmann::json::parse(line);  // one JSON document a line
      cards += (cards.empty() ? "" : " ") + j["card"].get<std::string>();
    }
    EXPECT_EQ(cards, c.cards) << what;
  }
}

// Two gateways, shards 0/2 and 1/2 of one site, with stores of their own, against one broker:
// every channel is polled by exactly one of them, and every event arrives once.
TEST(GatewaySite, TwoShardsDeliverEveryEventExactlyOnce) {
  Folder dir("shards");
  const int mqtt_port = free_port();
  Broker broker(dir.path, mqtt_port);
  broker.start();
  Subscriber subscriber(mqtt_port, "qelta/sim/+/event");
  ASSERT_TRUE(eventually([&] { return subscriber.subscribed(); }, 5000));
  Process site({QELTA_GATEWAY_SITE, "--dir", dir.path, "--kac", "12", "--tkb", "6", "--dlm", "6", "--bus", "2",
                "--events", "4", "--every", "50", "--timeout", "1000", "--mqtt", std::to_string(mqtt_port)},
               dir.path + "/site.out", dir.path + "/site.out");
  ASSERT_TRUE(eventually([&] { return !produced(dir.path).empty(); }, 10000));
  const auto expected = produced(dir.path);
  ASSERT_EQ(expected.size(), 24u);
  const std::string toml = read_file(dir.path + "/site.toml");
  const std::string store_line = "store = \"" + dir.path + "/gateway.db\"";
  ASSERT_NE(toml.find(store_line), std::string::npos);
  std::vector<std::unique_ptr<Process>> gateways;
  for (int shard = 0; shard < 2; ++shard) {
    std::string mine = toml;
    mine.replace(mine.find(store_line), store_line.size(),
                 "store = \"" + dir.path + "/shard" + std::to_string(shard) + ".db\"");
    const std::string path = dir.path + "/shard" + std::to_string(shard) + ".toml";
    std::ofstream(path) << mine;
    gateways.push_back(std::make_unique<Process>(
        std::vector<std::string>{QELTA_GATEWAY, "--config", path, "--shard", std::to_string(shard) + "/2"}, "/dev/null",
        dir.path + "/shard" + std::to_string(shard) + ".err"));
  }
  int total = 0;
  for (const auto& [id, n] : expected) total += n;
  EXPECT_TRUE(eventually([&] { return subscriber.messages().size() >= static_cast<size_t>(total); }, 20000));
  for (auto& g : gateways) EXPECT_EQ(g->kill(SIGTERM), 0);
  std::map<std::string, std::set<std::string>> cards;
  std::map<std::string, std::set<std::string>> stores;  // the store ids that carried a device's events
  for (const auto& m : subscriber.messages()) {
    const auto j = nlohmann::json::parse(m);
    const std::string key = j["key"];
    EXPECT_TRUE(cards[j["device"]].insert(j["card"].get<std::string>() + "/" + j["data"].get<std::string>()).second)
        << "twice: " << m;
    stores[j["device"]].insert(key.substr(0, key.find(':')));
  }
  std::set<std::string> all_stores;
  for (const auto& [id, n] : expected) {
    EXPECT_EQ(cards[id].size(), static_cast<size_t>(n)) << id;
    EXPECT_EQ(stores[id].size(), 1u) << id;  // one gateway polls it
    all_stores.insert(stores[id].begin(), stores[id].end());
  }
  EXPECT_EQ(all_stores.size(), 2u);  // and each gateway has its share
  EXPECT_EQ(subscriber.messages().size(), static_cast<size_t>(total));
  broker.stop();
}

// ---- Commands through the broker ----

// Publishes one message at QoS 1 and waits for the broker's acknowledgement.
void publish_once(int port, const std::string& topic, const std::string& payload) {
  mosquitto_lib_init();
  mosquitto* m = mosquitto_new(nullptr, true, nullptr);
  ASSERT_EQ(mosquitto_connect(m, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
  int mid = 0;
  ASSERT_EQ(mosquitto_publish(m, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false),
            MOSQ_ERR_SUCCESS);
  for (int i = 0; i < 20; ++i) mosquitto_loop(m, 20, 1);
  mosquitto_disconnect(m);
  mosquitto_destroy(m);
  mosquitto_lib_cleanup();
}

const char* kAliceKey = "alice-site-test-key-0001";
const char* kBobKey = "bob-site-test-key-000002";

// A request signed as an operator's client does it (the signature's bytes are checked against
// the README's literal test vector in the unit tests).
std::string signed_request(const std::string& id, const std::string& op, const std::string& command,
                           const nlohmann::json& args, int64_t ms, const std::string& key) {
  nlohmann::json j = {{"request_id", id},
                      {"operator", op},
                      {"command", command},
                      {"args", args},
                      {"timestamp", qelta::gateway::utc_text(ms)}};
  j["signature"] = qelta::gateway::hmac_sha256_hex(key, qelta::gateway::canonical_form(j));
  return j.dump();
}

// A site of KAC controllers sharing one bus, with two operators; the broker and a subscriber to
// every topic of the site.
struct CommandSite {
  Folder dir;
  int mqtt_port = free_port(), http_port = free_port();
  Broker broker{dir.path, mqtt_port};
  std::unique_ptr<Subscriber> subscriber;
  std::unique_ptr<Process> site;
  explicit CommandSite(const std::string& name, int devices = 3, int bus = 3) : dir(name) {
    broker.start();
    subscriber = std::make_unique<Subscriber>(mqtt_port, "qelta/sim/#");
    site = std::make_unique<Process>(
        std::vector<std::string>{QELTA_GATEWAY_SITE, "--dir", dir.path, "--kac", std::to_string(devices), "--bus",
                                 std::to_string(bus), "--interval", "50", "--timeout", "1000", "--mqtt",
                                 std::to_string(mqtt_port), "--http", std::to_string(http_port)},
        dir.path + "/site.out", dir.path + "/site.out");
    eventually([&] { return read_file(dir.path + "/site.out").find("site ready") != std::string::npos; }, 5000);
    std::ofstream(dir.path + "/alice.key") << kAliceKey << "\n";
    std::ofstream(dir.path + "/bob.key") << kBobKey << "\n";
    std::ofstream(dir.path + "/site.toml", std::ios::app)
        << "[[operator]]\nname = \"alice\"\nhmac_key_file = \"" << dir.path << "/alice.key\"\n"
        << "[[operator]]\nname = \"bob\"\nhmac_key_file = \"" << dir.path << "/bob.key\"\n"
        << "[[rule]]\noperator = \"alice\"\ncommands = \"*\"\ndevices = \"kac-*\"\n"
        << "[[rule]]\noperator = \"bob\"\ncommands = \"door.open\"\ndevices = \"kac-0\"\n";
  }
  // Runs `qelta-gateway send ...`; its exit status, and its standard output in `out`.
  int send(const std::vector<std::string>& args, std::string& out) {
    static int n = 0;
    const std::string file = dir.path + "/send-" + std::to_string(++n) + ".out";
    std::vector<std::string> argv = {QELTA_GATEWAY, "send", "--config", dir.path + "/site.toml", "--timeout", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, file, dir.path + "/send.err");
    const int status = p.wait_exit(30000);
    out = read_file(file);
    return status;
  }
  std::vector<nlohmann::json> replies(const std::string& id) {
    std::vector<nlohmann::json> out;
    for (const auto& m : subscriber->messages()) {
      const auto j = nlohmann::json::parse(m, nullptr, false);
      if (j.is_object() && j.contains("state") && j.value("request_id", "") == id) out.push_back(j);
    }
    return out;
  }
  bool replied(const std::string& id, const std::string& state) {
    for (const auto& j : replies(id))
      if (j["state"] == state) return true;
    return false;
  }
  std::string log() { return read_file(dir.path + "/gateway.err"); }
  int ran(const std::string& id) {
    const std::string text = log(), needle = "msg=\"command ran\" device=";
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      n += text.compare(text.find("request_id=", at) + 11, id.size() + 1, id + " ") == 0;
    return n;
  }
  double polls(const std::string& device) {
    return metric(get_metrics(http_port),
                  "qelta_gateway_polls_total{device=\"" + device + "\",family=\"kac\",channel=\"kac-bus-0\"}");
  }
};

TEST(GatewaySite, CommandsSignedAuthorisedAuditedAndNeverRunTwice) {
  CommandSite s("commands");
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(eventually([&] { return s.polls("kac-1") > 0 && s.subscriber->subscribed(); }, 10000)) << s.log();
  ASSERT_TRUE(eventually([&] { return s.log().find("command link connected") != std::string::npos; }, 10000));
  const std::string alice = s.dir.path + "/alice.key", bob = s.dir.path + "/bob.key";

  std::string out;
  ASSERT_EQ(s.send({"--operator", "alice", "--key-file", alice, "--json", "kac-0", "door.open", "door=1"}, out), 0)
      << out << s.log();
  auto reply = nlohmann::json::parse(out);
  EXPECT_EQ(reply["state"], "done");
  EXPECT_EQ(reply["status"], 0);
  EXPECT_EQ(reply["status_name"], "QELTA_OK");
  EXPECT_EQ(
      s.send({"--operator", "alice", "--key-file", alice, "--json", "kac-2", "card.add", "card=0A0B0C", "pin=4711"},
             out),
      0)
      << out;
  ASSERT_EQ(s.send({"--operator", "alice", "--key-file", alice, "--json", "kac-2", "card.count"}, out), 0) << out;
  EXPECT_TRUE(nlohmann::json::parse(out)["result"]["count"].is_number_integer()) << out;
  EXPECT_EQ(s.send({"--operator", "alice", "--key-file", alice, "kac-1", "memory.read", "area=card_count"}, out), 0)
      << out;
  EXPECT_NE(out.find("kac-1 memory.read "), std::string::npos) << out;
  EXPECT_NE(out.find(": done, status 0 QELTA_OK"), std::string::npos) << out;

  // Refusals: exit 1, the reason, nothing sent.
  struct Refusal {
    std::vector<std::string> args;
    std::string reason;
  };
  const Refusal refusals[] = {
      {{"--operator", "alice", "--key-file", bob, "kac-0", "door.open", "door=1"},
       "signature does not match the operator's key"},
      {{"--operator", "carol", "--key-file", alice, "kac-0", "door.open", "door=1"}, "unknown operator 'carol'"},
      {{"--operator", "bob", "--key-file", bob, "kac-1", "door.open", "door=1"},
       "operator 'bob' may not send 'door.open' to 'kac-1'"},
      {{"--operator", "bob", "--key-file", bob, "kac-0", "restart"},
       "operator 'bob' may not send 'restart' to 'kac-0'"},
      {{"--operator", "alice", "--key-file", alice, "kac-9", "door.open", "door=1"}, "unknown device 'kac-9'"},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> args = r.args;
    args.insert(args.begin(), "--json");
    EXPECT_EQ(s.send(args, out), 1) << r.reason << ": " << out;
    EXPECT_EQ(nlohmann::json::parse(out, nullptr, false).value("reason", ""), r.reason) << out;
  }
  EXPECT_EQ(s.send({"--operator", "alice", "--key-file", alice, "kac-0"}, out), 2);
  EXPECT_EQ(s.send({"--operator", "alice", "--key-file", alice, "kac-0", "door.open", "door"}, out), 2);

  // Timestamps outside the window, both ways; a reused id with other content; a redelivery.
  const int64_t now = qelta::gateway::now_ms();
  const std::string topic = "qelta/sim/kac-0/command";
  publish_once(s.mqtt_port, topic,
               signed_request("stale-1", "alice", "door.open", {{"door", 1}}, now - 120000, kAliceKey));
  publish_once(s.mqtt_port, topic,
               signed_request("future-1", "alice", "door.open", {{"door", 1}}, now + 120000, kAliceKey));
  const std::string once = signed_request("once-1", "alice", "door.open", {{"door", 2}}, now, kAliceKey);
  publish_once(s.mqtt_port, topic, once);
  ASSERT_TRUE(eventually([&] { return s.replied("once-1", "done"); }, 10000)) << s.log();
  publish_once(s.mqtt_port, topic, once);
  publish_once(s.mqtt_port, topic, signed_request("once-1", "alice", "door.open", {{"door", 1}}, now, kAliceKey));
  ASSERT_TRUE(eventually([&] { return s.replied("once-1", "refused"); }, 10000)) << s.log();
  ASSERT_TRUE(eventually([&] { return s.replied("stale-1", "refused") && s.replied("future-1", "refused"); }, 10000));
  EXPECT_EQ(s.replies("stale-1").front()["reason"], "timestamp outside the window of 60 s");
  EXPECT_EQ(s.replies("future-1").front()["reason"], "timestamp outside the window of 60 s");
  std::vector<std::string> once_states;
  for (const auto& j : s.replies("once-1")) once_states.push_back(j["state"]);
  EXPECT_EQ(once_states, (std::vector<std::string>{"accepted", "done", "done", "refused"}));
  EXPECT_EQ(s.replies("once-1")[2]["reason"], nullptr);
  EXPECT_EQ(s.replies("once-1")[3]["reason"], "request_id already used for another request");
  EXPECT_EQ(s.ran("once-1"), 1);
  EXPECT_EQ(s.ran("stale-1") + s.ran("future-1"), 0);
  // Five commands ran on the bus, and nothing for any refusal.
  const std::string text = s.log();
  int ran = 0;
  for (size_t at = text.find("msg=\"command ran\""); at != std::string::npos;
       at = text.find("msg=\"command ran\"", at + 1))
    ++ran;
  EXPECT_EQ(ran, 5) << text;

  // The neighbours were polled all along, and go on being polled; no exchange failed, so no
  // command's frames ever met a poll's on the bus.
  const double before = s.polls("kac-1");
  EXPECT_TRUE(eventually([&] { return s.polls("kac-1") > before + 3; }, 5000));
  EXPECT_EQ(s.log().find("msg=\"poll failed\""), std::string::npos) << s.log();

  // The audit: every request, the PIN masked everywhere.
  std::string audit;
  {
    Process p({QELTA_GATEWAY, "audit", "--config", s.dir.path + "/site.toml", "--since", "1h"},
              s.dir.path + "/audit.out", s.dir.path + "/audit.err");
    EXPECT_EQ(p.wait_exit(10000), 0);
    audit = read_file(s.dir.path + "/audit.out");
  }
  std::map<std::string, int> outcomes;
  std::istringstream lines(audit);
  for (std::string line; std::getline(lines, line);) ++outcomes[nlohmann::json::parse(line)["outcome"]];
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{"accepted", 5}, {"done", 5}, {"refused", 8}})) << audit;
  EXPECT_NE(audit.find(R"("pin":"***")"), std::string::npos);
  EXPECT_EQ(audit.find("4711"), std::string::npos);
  EXPECT_EQ(s.log().find("4711"), std::string::npos);
  // Replies and audit entries never carry it (the request itself does, on a topic only the
  // gateway reads).
  for (const auto& m : s.subscriber->messages())
    if (m.find("\"signature\":") == std::string::npos) {
      EXPECT_EQ(m.find("4711"), std::string::npos) << m;
    }
  EXPECT_TRUE(eventually(
      [&] {
        int n = 0;
        for (const auto& m : s.subscriber->messages()) n += m.find("\"outcome\":") != std::string::npos;
        return n == 18;
      },
      5000));
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  for (const char* key : {kAliceKey, kBobKey}) EXPECT_EQ(s.log().find(key), std::string::npos);
  s.broker.stop();
}

// A SIGKILL with one command running (held by the test hook once `running` is stored, before the
// device is touched) and one waiting behind it on the same bus: after the restart the first is
// `unknown` and never sent, the second runs once.
TEST(GatewaySite, KilledWithACommandRunningAndOneWaiting) {
  CommandSite s("commandkill");
  setenv("QELTA_GATEWAY_TEST_HOLD_COMMAND", "held-", 1);
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  unsetenv("QELTA_GATEWAY_TEST_HOLD_COMMAND");
  ASSERT_TRUE(eventually([&] { return s.log().find("command link connected") != std::string::npos; }, 10000))
      << s.log();
  ASSERT_TRUE(eventually([&] { return s.subscriber->subscribed(); }, 5000));
  const int64_t now = qelta::gateway::now_ms();
  const std::string held = signed_request("held-1", "alice", "door.open", {{"door", 1}}, now, kAliceKey);
  publish_once(s.mqtt_port, "qelta/sim/kac-0/command", held);
  ASSERT_TRUE(eventually([&] { return s.log().find("command held for a test") != std::string::npos; }, 10000));
  publish_once(s.mqtt_port, "qelta/sim/kac-1/command",
               signed_request("waiting-1", "alice", "door.open", {{"door", 2}}, now, kAliceKey));
  ASSERT_TRUE(eventually([&] { return s.replied("waiting-1", "accepted"); }, 10000)) << s.log();
  gateway.kill(SIGKILL);

  Process again(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(eventually([&] { return s.replied("held-1", "unknown") && s.replied("waiting-1", "done"); }, 15000))
      << s.log();
  // The held command's redelivery is answered from its record.
  publish_once(s.mqtt_port, "qelta/sim/kac-0/command", held);
  ASSERT_TRUE(eventually([&] { return s.replies("held-1").size() >= 3; }, 10000));
  EXPECT_EQ(s.replies("held-1").back()["state"], "unknown");
  EXPECT_EQ(s.ran("held-1"), 0);
  EXPECT_EQ(s.ran("waiting-1"), 1);
  EXPECT_EQ(again.kill(SIGTERM), 0);
  s.broker.stop();
}

// Two shards of one site: each takes the commands of its own devices, so every command has one
// answer, from the gateway that owns its bus.
TEST(GatewaySite, ShardsAnswerTheCommandsOfTheirOwnDevices) {
  CommandSite s("commandshards", 4, 1);
  const std::string toml = read_file(s.dir.path + "/site.toml");
  const std::string store_line = "store = \"" + s.dir.path + "/gateway.db\"";
  ASSERT_NE(toml.find(store_line), std::string::npos);
  std::vector<std::unique_ptr<Process>> gateways;
  for (int shard = 0; shard < 2; ++shard) {
    std::string mine = toml;
    mine.replace(mine.find(store_line), store_line.size(),
                 "store = \"" + s.dir.path + "/shard" + std::to_string(shard) + ".db\"");
    const std::string path = s.dir.path + "/shard" + std::to_string(shard) + ".toml";
    std::ofstream(path) << mine;
    gateways.push_back(std::make_unique<Process>(
        std::vector<std::string>{QELTA_GATEWAY, "--config", path, "--shard", std::to_string(shard) + "/2"}, "/dev/null",
        s.dir.path + "/gateway.err"));
  }
  ASSERT_TRUE(eventually(
      [&] {
        const std::string log = s.log();
        const size_t first = log.find("command link connected");
        return first != std::string::npos && log.find("command link connected", first + 1) != std::string::npos;
      },
      10000))
      << s.log();
  ASSERT_TRUE(eventually([&] { return s.subscriber->subscribed(); }, 5000));
  const int64_t now = qelta::gateway::now_ms();
  for (int i = 0; i < 4; ++i)
    publish_once(s.mqtt_port, "qelta/sim/kac-" + std::to_string(i) + "/command",
                 signed_request("shard-" + std::to_string(i), "alice", "door.open", {{"door", 1}}, now, kAliceKey));
  for (int i = 0; i < 4; ++i) {
    const std::string id = "shard-" + std::to_string(i);
    ASSERT_TRUE(eventually([&] { return s.replied(id, "done"); }, 10000)) << id << "\n" << s.log();
  }
  for (auto& g : gateways) EXPECT_EQ(g->kill(SIGTERM), 0);
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> states;
    for (const auto& j : s.replies("shard-" + std::to_string(i))) states.push_back(j["state"]);
    EXPECT_EQ(states, (std::vector<std::string>{"accepted", "done"})) << i;
  }
  s.broker.stop();
}

}  // namespace

// ---- Card lists through the broker ----

// Cards the simulated controller was sent, by card (hex), from its request log: one count per
// record of a card write (0x05) or bulk write (0x16). The one reader of the log in these tests.
std::map<std::string, int> cards_sent(const qelta::sim::kac::KacController& controller) {
  std::map<std::string, int> out;
  for (const auto& r : controller.requests()) {
    std::vector<std::vector<uint8_t>> records;
    if (r.command == 0x16 && !r.data.empty() && r.data[0] > 0) {
      const size_t size = (r.data.size() - 1) / r.data[0];
      for (size_t i = 0; i < r.data[0]; ++i)
        records.emplace_back(r.data.begin() + static_cast<long>(1 + i * size),
                             r.data.begin() + static_cast<long>(1 + (i + 1) * size));
    } else if (r.command == 0x05 && r.data.size() >= 16) {
      records.push_back(r.data);
    }
    for (const auto& rec : records) {
      const auto colon = std::find(rec.begin(), rec.end(), ':');
      ++out[qelta::gateway::hex_text(rec.data(), static_cast<size_t>(colon - rec.begin()))];
    }
  }
  return out;
}

// The controller's cards (hex) and the PIN bytes after each (hex, 0xFF fill dropped).
std::map<std::string, std::string> controller_cards(const qelta::sim::kac::KacController& controller) {
  std::map<std::string, std::string> out;
  for (const auto& rec : qelta::sim::kac::card_list(controller)) {
    const auto colon = std::find(rec.begin(), rec.begin() + 14, ':');
    auto end = rec.begin() + 14;
    while (end > colon + 1 && *(end - 1) == 0xFF) --end;
    out[qelta::gateway::hex_text(rec.data(), static_cast<size_t>(colon - rec.begin()))] =
        qelta::gateway::hex_text(&*(colon + 1), static_cast<size_t>(end - colon - 1));
  }
  return out;
}

// A signed card list as an operator's client makes it.
std::string signed_list(const std::string& id, int64_t version, const nlohmann::json& cards, int64_t ms,
                        const std::string& key) {
  nlohmann::json j = {{"request_id", id},
                      {"operator", "alice"},
                      {"version", version},
                      {"cards", cards},
                      {"timestamp", qelta::gateway::utc_text(ms)}};
  j["signature"] = qelta::gateway::hmac_sha256_hex(key, qelta::gateway::canonical_form(j));
  return j.dump();
}

// A signed request for the read-back check.
std::string signed_check(const std::string& id, int64_t ms, const std::string& key) {
  nlohmann::json j = {
      {"request_id", id}, {"operator", "alice"}, {"check", true}, {"timestamp", qelta::gateway::utc_text(ms)}};
  j["signature"] = qelta::gateway::hmac_sha256_hex(key, qelta::gateway::canonical_form(j));
  return j.dump();
}

// Cards A1 0000 .. A1 <n-1> (decimal digits, so no byte is the record's ':'), PIN 4-digit.
nlohmann::json numbered_cards(int from, int n) {
  nlohmann::json cards = nlohmann::json::array();
  char card[16], pin[8];
  for (int i = from; i < from + n; ++i) {
    std::snprintf(card, sizeof card, "A1%04d", i);
    std::snprintf(pin, sizeof pin, "%04d", (i * 7919) % 10000);
    cards.push_back({{"card", card}, {"pin", pin}});
  }
  return cards;
}

// One simulated KAC controller in this process (its request log and card list at hand) on its
// own bus, the broker, a subscriber to the site, and the gateway's configuration.
struct CardSite {
  Folder dir;
  int mqtt_port = free_port();
  Broker broker{dir.path, mqtt_port};
  std::unique_ptr<Subscriber> subscriber;
  std::shared_ptr<qelta::sim::kac::KacController> controller;
  qelta::sim::TcpServer server;
  // `family`: the gateway's family of door-1, also the simulated controller's model.
  explicit CardSite(const std::string& name, const std::string& family = "kac")
      : dir(name),
        controller(std::make_shared<qelta::sim::kac::KacController>(1, std::array<uint8_t, 3>{0, 0, 0}, family)),
        server(qelta::sim::kac::KacController::shared_session(controller)) {
    broker.start();
    subscriber = std::make_unique<Subscriber>(mqtt_port, "qelta/s/#");
    std::ofstream(dir.path + "/alice.key") << kAliceKey << "\n";
    std::ofstream(dir.path + "/site.toml")
        << "[gateway]\nid = \"gw\"\nsite = \"s\"\nstore = \"" << dir.path << "/gateway.db\"\n"
        << "[mqtt]\nhost = \"127.0.0.1\"\nport = " << mqtt_port << "\n"
        << "[commands]\ncards_per_second = 100000\n"
        << "[[operator]]\nname = \"alice\"\nhmac_key_file = \"" << dir.path << "/alice.key\"\n"
        << "[[rule]]\noperator = \"alice\"\ncommands = [\"cards\"]\ndevices = \"door-1\"\n"
        << "[[channel]]\nname = \"bus\"\ntcp = \"127.0.0.1:" << server.port() << "\"\ntimeout_ms = 1000\n"
        << "  [[channel.device]]\n  id = \"door-1\"\n  family = \"" << family
        << "\"\n  address = 1\n  interval_ms = 1000\n";
  }
  std::string log() { return read_file(dir.path + "/gateway.err"); }
  bool connected() {
    return eventually([&] { return log().find("command link connected") != std::string::npos; }, 10000) &&
           eventually([&] { return subscriber->subscribed(); }, 5000);
  }
  // The latest card status published for the version, or null.
  nlohmann::json status(int64_t version) {
    nlohmann::json last;
    for (const auto& m : subscriber->messages()) {
      const auto j = nlohmann::json::parse(m, nullptr, false);
      if (j.is_object() && j.contains("wanted") && j.value("version", int64_t{0}) == version) last = j;
    }
    return last;
  }
  bool done(int64_t version, int timeout_ms) {
    return eventually(
        [&] {
          const auto j = status(version);
          return j.is_object() && j["done"] == true;
        },
        timeout_ms);
  }
  std::string reply(const std::string& id) {
    for (const auto& m : subscriber->messages()) {
      const auto j = nlohmann::json::parse(m, nullptr, false);
      if (j.is_object() && j.contains("state") && j.value("request_id", "") == id && !j.contains("outcome"))
        return j.value("state", "") + (j.contains("reason") ? ": " + j["reason"].get<std::string>() : "");
    }
    return "";
  }
  int program(const std::vector<std::string>& args, std::string& out) {
    static int n = 0;
    const std::string file = dir.path + "/program-" + std::to_string(++n) + ".out";
    std::vector<std::string> argv = {QELTA_GATEWAY};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, file, dir.path + "/program.err");
    const int status = p.wait_exit(30000);
    out = read_file(file);
    return status;
  }
};

// 2,000 cards from a CSV file onto a controller that already holds one card of its own; then a
// list that changes ten cards (five gone, five new) writes and deletes just those; an unsigned
// list and an older version are refused with nothing written; no PIN in the log or the audit.
TEST(GatewaySite, CardListReconciledThenOnlyTheDifference) {
  CardSite s("cards");
  qelta::sim::kac::store_card(
      *s.controller, {0x99, 0x01, ':', 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  const auto first = numbered_cards(0, 2000);
  {
    std::ofstream csv(s.dir.path + "/cards.csv");
    csv << "card,pin\n";
    for (const auto& c : first) csv << c["card"].get<std::string>() << "," << c["pin"].get<std::string>() << "\r\n";
  }
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(s.connected()) << s.log();
  std::string out;
  ASSERT_EQ(s.program({"send", "--config", s.dir.path + "/site.toml", "--operator", "alice", "--key-file",
                       s.dir.path + "/alice.key", "--cards", s.dir.path + "/cards.csv", "--version", "1", "door-1"},
                      out),
            0)
      << out << read_file(s.dir.path + "/program.err") << s.log();
  EXPECT_NE(out.find(": accepted (version 1, 2000 cards)"), std::string::npos) << out;
  ASSERT_TRUE(s.done(1, 60000)) << s.log();
  auto status = s.status(1);
  EXPECT_EQ(status["written"], 2000);
  EXPECT_EQ(status["deleted"], 0);
  EXPECT_EQ(status["left"], 1);  // the controller's own card
  EXPECT_EQ(status["failed"], nlohmann::json::array());
  auto sent = cards_sent(*s.controller);
  EXPECT_EQ(sent.size(), 2000u);
  for (const auto& [card, n] : sent) EXPECT_EQ(n, 1) << card;
  auto held = controller_cards(*s.controller);
  EXPECT_EQ(held.size(), 2001u);
  EXPECT_EQ(held["A10000"], "0000");
  EXPECT_EQ(held["A11999"], "0081");  // 1999 * 7919 % 10000
  EXPECT_EQ(held["9901"], "1234");

  // Refused, nothing sent: unsigned, a wrong key, version 1 again with other cards, version 0.
  const size_t requests_before = s.controller->requests().size();
  const int64_t now = qelta::gateway::now_ms();
  nlohmann::json unsigned_list = nlohmann::json::parse(signed_list("nosig-1", 2, first, now, kAliceKey));
  unsigned_list.erase("signature");
  struct Refused {
    std::string id, payload, reason;
  };
  const Refused refusals[] = {
      {"nosig-1", unsigned_list.dump(), "'signature' is missing or not a string"},
      {"wrongkey-1", signed_list("wrongkey-1", 2, first, now, kBobKey), "signature does not match the operator's key"},
      {"older-1", signed_list("older-1", 1, numbered_cards(0, 3), now, kAliceKey),
       "version 1 is not newer than the held version 1"},
  };
  for (const auto& r : refusals) publish_once(s.mqtt_port, "qelta/s/door-1/cards", r.payload);
  for (const auto& r : refusals) {
    EXPECT_TRUE(eventually([&] { return !s.reply(r.id).empty(); }, 10000)) << r.id;
    EXPECT_EQ(s.reply(r.id), "refused: " + r.reason);
  }

  // Version 2: cards 0..4 gone, 2000..2004 new, the rest as before.
  auto second = numbered_cards(5, 2000);
  publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_list("list-2", 2, second, now, kAliceKey));
  ASSERT_TRUE(s.done(2, 30000)) << s.log();
  status = s.status(2);
  EXPECT_EQ(status["written"], 5);
  EXPECT_EQ(status["deleted"], 5);
  EXPECT_EQ(status["left"], 1);
  // Only the five new cards were written again and five deletes sent after the refusals.
  std::map<std::string, int> written_after, deleted_after;
  const auto log = s.controller->requests();
  for (size_t i = requests_before; i < log.size(); ++i)
    if (log[i].command == 0x06) ++deleted_after[qelta::gateway::hex_text(log[i].data.data(), log[i].data.size())];
  sent = cards_sent(*s.controller);
  for (const auto& [card, n] : sent)
    if (n > 1 || card >= "A12000") written_after[card] = n;
  EXPECT_EQ(written_after,
            (std::map<std::string, int>{{"A12000", 1}, {"A12001", 1}, {"A12002", 1}, {"A12003", 1}, {"A12004", 1}}));
  EXPECT_EQ(deleted_after,
            (std::map<std::string, int>{{"A10000", 1}, {"A10001", 1}, {"A10002", 1}, {"A10003", 1}, {"A10004", 1}}));
  held = controller_cards(*s.controller);
  EXPECT_EQ(held.size(), 2001u);
  EXPECT_EQ(held.count("A10004"), 0u);
  EXPECT_EQ(held["A12004"], "9676");  // 2004 * 7919 % 10000
  EXPECT_EQ(held["9901"], "1234");

  // The read-back check, with one card gone and one PIN changed behind the gateway's back, and
  // the controller's own card extra. Nothing is written.
  const auto check = [&](const std::string& id) {
    publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_check(id, qelta::gateway::now_ms(), kAliceKey));
    nlohmann::json reply;
    eventually(
        [&] {
          for (const auto& m : s.subscriber->messages()) {
            const auto j = nlohmann::json::parse(m, nullptr, false);
            if (j.is_object() && j.value("request_id", "") == id && j.value("state", "") == "done" &&
                !j.contains("outcome"))
              reply = j;
          }
          return reply.is_object();
        },
        60000);
    return reply["result"];
  };
  ASSERT_TRUE(qelta::sim::kac::remove_card(*s.controller, {0xA1, 0x00, 0x05}));
  qelta::sim::kac::store_card(
      *s.controller, {0xA1, 0x00, 0x06, ':', 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  EXPECT_EQ(
      check("check-1"),
      nlohmann::json::parse(R"({"matching":1998,"missing":["A10005"],"pin_differs":["A10006"],"extra":["9901"]})"))
      << s.log();
  // From the check's first dump request on, the log holds dump requests and polls only.
  bool dumping = false;
  int dumps = 0;
  for (const auto& r : s.controller->requests()) {
    dumps += r.frame_type == qelta::sim::kac::kDumpFrameType;
    dumping |= r.frame_type == qelta::sim::kac::kDumpFrameType;
    if (dumping) {
      EXPECT_TRUE(r.command != 0x16 && r.command != 0x06) << int(r.command);
    }
  }
  EXPECT_GT(dumps, 200);  // 2,000 records in blocks of 10, one block between two polls

  // The status from the store; the audit: accepted and refused lists, their sizes, no PIN.
  ASSERT_EQ(s.program({"cards", "--config", s.dir.path + "/site.toml", "door-1"}, out), 0) << out;
  const auto printed = nlohmann::json::parse(out);
  EXPECT_EQ(printed["version"], 2);
  EXPECT_EQ(printed["done"], true);
  ASSERT_EQ(s.program({"audit", "--config", s.dir.path + "/site.toml", "--since", "1h"}, out), 0);
  std::map<std::string, int> outcomes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["command"], "cards");
    ++outcomes[j["outcome"]];
  }
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{"accepted", 3}, {"done", 1}, {"refused", 3}})) << out;
  EXPECT_NE(out.find(R"("args":{"cards":2000,"version":2})"), std::string::npos) << out;
  for (const char* pin : {"7919", "9676"}) {  // the PINs of cards 1 and 2004
    EXPECT_EQ(out.find(pin), std::string::npos) << pin;
    EXPECT_EQ(s.log().find(pin), std::string::npos) << pin;
    for (const auto& m : s.subscriber->messages())
      if (m.find("\"cards\":[") == std::string::npos) {  // the lists themselves carry them
        EXPECT_EQ(m.find(pin), std::string::npos) << m.substr(0, 200);
      }
  }
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  s.broker.stop();
}

// A SIGKILL in the middle of the first reconciliation (held by the test hook once 40 batches are
// marked written): the restarted gateway finishes it, no card goes to the controller twice, and
// the controller then holds exactly the list.
TEST(GatewaySite, CardListKilledInTheMiddleResumesWithoutWritingTwice) {
  CardSite s("cardkill");
  const auto cards = numbered_cards(0, 2000);
  setenv("QELTA_GATEWAY_TEST_HOLD_CARDS", "40", 1);
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  unsetenv("QELTA_GATEWAY_TEST_HOLD_CARDS");
  ASSERT_TRUE(s.connected()) << s.log();
  publish_once(s.mqtt_port, "qelta/s/door-1/cards",
               signed_list("list-1", 1, cards, qelta::gateway::now_ms(), kAliceKey));
  ASSERT_TRUE(eventually([&] { return s.log().find("card list held for a test") != std::string::npos; }, 30000))
      << s.log();
  gateway.kill(SIGKILL);
  EXPECT_EQ(cards_sent(*s.controller).size(), 600u);  // 40 batches of 15

  Process again(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(s.done(1, 60000)) << s.log();
  EXPECT_EQ(s.status(1)["written"], 2000);
  const auto sent = cards_sent(*s.controller);
  EXPECT_EQ(sent.size(), 2000u);
  for (const auto& [card, n] : sent) EXPECT_EQ(n, 1) << card;
  std::map<std::string, std::string> wanted;
  for (const auto& c : cards) wanted[c["card"]] = c["pin"];
  EXPECT_EQ(controller_cards(*s.controller), wanted);
  EXPECT_EQ(again.kill(SIGTERM), 0);
  s.broker.stop();
}

// On a bus of three controllers, the two others are polled all along while the first takes a
// list of 300 cards.
TEST(GatewaySite, CardListOnASharedBusThatKeepsPolling) {
  CommandSite s("cardbus");
  {
    // Slow enough to see polls between batches: 20 batches of 15 over about 3 s.
    std::string toml = read_file(s.dir.path + "/site.toml");
    toml += "[commands]\ncards_per_second = 100\n";
    std::ofstream(s.dir.path + "/site.toml") << toml;
  }
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(eventually([&] { return s.log().find("command link connected") != std::string::npos; }, 10000))
      << s.log();
  ASSERT_TRUE(eventually([&] { return s.polls("kac-1") > 0 && s.subscriber->subscribed(); }, 10000)) << s.log();
  publish_once(s.mqtt_port, "qelta/sim/kac-0/cards",
               signed_list("bus-1", 1, numbered_cards(0, 300), qelta::gateway::now_ms(), kAliceKey));
  ASSERT_TRUE(eventually([&] { return s.log().find("card list accepted") != std::string::npos; }, 10000)) << s.log();
  const double kac1 = s.polls("kac-1"), kac2 = s.polls("kac-2");
  ASSERT_TRUE(eventually([&] { return s.log().find("card list done") != std::string::npos; }, 30000)) << s.log();
  // Every 50 ms a poll was due: over the 3 s of the list, far more than ten each.
  EXPECT_GT(s.polls("kac-1"), kac1 + 10);
  EXPECT_GT(s.polls("kac-2"), kac2 + 10);
  EXPECT_EQ(s.log().find("msg=\"poll failed\""), std::string::npos) << s.log();
  EXPECT_NE(s.log().find("msg=\"card list done\" device=kac-0 version=1 written=300"), std::string::npos) << s.log();
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  s.broker.stop();
}

// A crash after the controller answered a delete and before the store heard of it: the restarted
// gateway sends that delete again, the controller answers that it lacks the card, and the card
// counts as deleted (its goal reached), not failed.
TEST(GatewaySite, CardListDeleteInDoubtAfterACrashCountsDeleted) {
  CardSite s("carddel");
  setenv("QELTA_GATEWAY_TEST_HOLD_CARDS", "deleted:2", 1);
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  unsetenv("QELTA_GATEWAY_TEST_HOLD_CARDS");
  ASSERT_TRUE(s.connected()) << s.log();
  const int64_t now = qelta::gateway::now_ms();
  publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_list("del-1", 1, numbered_cards(0, 20), now, kAliceKey));
  ASSERT_TRUE(s.done(1, 30000)) << s.log();
  // Version 2 drops cards 0, 1 and 2; the gateway is held once the second delete is answered.
  publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_list("del-2", 2, numbered_cards(3, 17), now, kAliceKey));
  ASSERT_TRUE(eventually([&] { return s.log().find("card list held for a test") != std::string::npos; }, 30000))
      << s.log();
  gateway.kill(SIGKILL);
  EXPECT_EQ(controller_cards(*s.controller).count("A10001"), 0u);  // gone, the store unaware

  Process again(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(s.done(2, 30000)) << s.log();
  const auto status = s.status(2);
  EXPECT_EQ(status["deleted"], 3);
  EXPECT_EQ(status["failed"], nlohmann::json::array());
  std::map<std::string, int> deletes;
  for (const auto& r : s.controller->requests())
    if (r.command == 0x06) ++deletes[qelta::gateway::hex_text(r.data.data(), r.data.size())];
  EXPECT_EQ(deletes, (std::map<std::string, int>{{"A10000", 1}, {"A10001", 2}, {"A10002", 1}}));
  EXPECT_EQ(controller_cards(*s.controller).size(), 17u);
  EXPECT_EQ(again.kill(SIGTERM), 0);
  s.broker.stop();
}

// The hex of a KAC67 record's card field up to its FF fill.
std::string before_fill(std::vector<uint8_t> b) {
  while (!b.empty() && b.back() == 0xFF) b.pop_back();
  return qelta::gateway::hex_text(b.data(), b.size());
}

// The KAC-frame variants with one card an exchange: a list reconciled, then changed by a few
// cards (only those written, as the controller's request log shows), cards dropped (deleted
// where the family can, else kept and reported), and lists refused with nothing written.
TEST(GatewaySite, CardListsOfTheVariantFamilies) {
  using Bytes = std::vector<uint8_t>;
  // Cards B1 0000 .. B1 <n-1>; for KAC67 a PIN, for JXT a kind and, on every other card, an end
  // of validity. `changed`: the card whose PIN or validity version 2 changes.
  const auto cards = [](const std::string& family, int from, int n, int changed = -1) {
    nlohmann::json out = nlohmann::json::array();
    char card[16], text[32];
    for (int i = from; i < from + n; ++i) {
      std::snprintf(card, sizeof card, "B1%04d", i);
      nlohmann::json c = {{"card", card}};
      if (family == "kac67") {
        c["pin"] = std::to_string(i == changed ? 4321 : 1000 + i);
      } else {
        c["kind"] = i % 3;
        std::snprintf(text, sizeof text, "2027-%02d-15T%02d:30", 1 + i % 12, i == changed ? 23 : i % 24);
        if (i % 2 == 0 || i == changed) c["valid_until"] = text;
      }
      out.push_back(std::move(c));
    }
    return out;
  };
  struct Family {
    std::string family;
    uint8_t add, remove;  // the commands of a card write and a delete (0: none)
    // The card of a write's and of a delete's request data; the controller's list, card to record.
    std::string (*added)(const Bytes& data);
    std::string (*removed)(const Bytes& data);
    std::map<std::string, std::string> (*held)(const qelta::sim::kac::KacController& c);
    nlohmann::json refused_card;
    std::string refused_reason;
  };
  const Family families[] = {
      {"kac67",
       0x2A,
       0x2B,
       [](const Bytes& d) { return before_fill(Bytes(d.begin() + 1, d.begin() + 11)); },
       [](const Bytes& d) { return before_fill(d); },
       [](const qelta::sim::kac::KacController& c) {
         std::map<std::string, std::string> out;
         for (const auto& r : qelta::sim::kac::kac67_cards(c))
           out[before_fill(Bytes(r.begin() + 1, r.begin() + 11))] = std::to_string(r[11] * 256 + r[12]);
         return out;
       },
       {{"card", "0102030405060708090A0B"}},
       "card 1: card longer than the controller's 10 bytes"},
      // A JXT record: the 3 card bytes, kind + 8, the validity (F0 00 00 00: none), zeros.
      {"jxt",
       0x05,
       0,
       [](const Bytes& d) { return qelta::gateway::hex_text(d.data(), 3); },
       nullptr,
       [](const qelta::sim::kac::KacController& c) {
         std::map<std::string, std::string> out;  // the unit adds; a later record stands
         for (const auto& r : qelta::sim::kac::jxt_cards(c))
           out[qelta::gateway::hex_text(r.data(), 3)] = qelta::gateway::hex_text(r.data() + 3, 5);
         return out;
       },
       {{"card", "01"}, {"pin", "1234"}},
       "card 1: family jxt takes no 'pin'"},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.family);
    CardSite s("cards-" + f.family, f.family);
    Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
    ASSERT_TRUE(s.connected()) << s.log();
    const auto sent = [&](uint8_t command, size_t from) {
      std::map<std::string, int> out;
      const auto log = s.controller->requests();
      for (size_t i = from; i < log.size(); ++i)
        if (command != 0 && log[i].command == command && log[i].frame_type == 0x01)
          ++out[command == f.add ? f.added(log[i].data) : f.removed(log[i].data)];
      return out;
    };
    const int64_t now = qelta::gateway::now_ms();
    publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_list("v-1", 1, cards(f.family, 0, 12), now, kAliceKey));
    ASSERT_TRUE(s.done(1, 30000)) << s.log();
    EXPECT_EQ(s.status(1)["written"], 12);
    EXPECT_EQ(sent(f.add, 0).size(), 12u);
    auto held = f.held(*s.controller);
    EXPECT_EQ(held.size(), 12u);
    if (f.family == "kac67") {
      EXPECT_EQ(held["B10000"], "1000");
      EXPECT_EQ(held["B10011"], "1011");
    } else {
      // Kind 0, valid until 2027-01-15 00:30: (27 + 48) << 20 | 1 << 16 | 15 << 11 | 30.
      EXPECT_EQ(held["B10000"], "0804B1781E");
      EXPECT_EQ(held["B10001"], "09F0000000");  // kind 1, no end of validity
    }

    // Refused, nothing written.
    size_t before = s.controller->requests().size();
    publish_once(s.mqtt_port, "qelta/s/door-1/cards",
                 signed_list("bad-1", 2, nlohmann::json::array({f.refused_card}), now, kAliceKey));
    ASSERT_TRUE(eventually([&] { return !s.reply("bad-1").empty(); }, 10000)) << s.log();
    EXPECT_EQ(s.reply("bad-1"), "refused: " + f.refused_reason);

    // Version 2: cards 0 and 1 dropped, 12 and 13 new, card 5's PIN or validity changed.
    publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_list("v-2", 2, cards(f.family, 2, 12, 5), now, kAliceKey));
    ASSERT_TRUE(s.done(2, 30000)) << s.log();
    const auto status = s.status(2);
    EXPECT_EQ(status["written"], 3);
    EXPECT_EQ(sent(f.add, before), (std::map<std::string, int>{{"B10005", 1}, {"B10012", 1}, {"B10013", 1}}));
    held = f.held(*s.controller);
    if (f.remove != 0) {
      EXPECT_EQ(status["deleted"], 2);
      EXPECT_EQ(sent(f.remove, before), (std::map<std::string, int>{{"B10000", 1}, {"B10001", 1}}));
      EXPECT_EQ(held.size(), 12u);
      EXPECT_EQ(held.count("B10000"), 0u);
      EXPECT_EQ(held["B10005"], "4321");
      EXPECT_EQ(status.contains("kept"), false);
    } else {
      // No delete: the dropped cards stay on the unit and the status names them.
      EXPECT_EQ(status["deleted"], 0);
      EXPECT_EQ(status["kept"], nlohmann::json::parse(R"(["B10000","B10001"])"));
      EXPECT_EQ(held.size(), 14u);
      // Card 5, kind 2, now valid until 2027-06-15 23:30: (27 + 48) << 20 | 6 << 16 | 15 << 11 | 23 << 6 | 30.
      EXPECT_EQ(held["B10005"], "0A04B67DDE");
    }
    // No read-back for these families: a check is refused.
    publish_once(s.mqtt_port, "qelta/s/door-1/cards", signed_check("check-1", qelta::gateway::now_ms(), kAliceKey));
    ASSERT_TRUE(eventually([&] { return !s.reply("check-1").empty(); }, 10000)) << s.log();
    EXPECT_EQ(s.reply("check-1"), "refused: family " + f.family + " has no read-back of its cards");
    EXPECT_EQ(gateway.kill(SIGTERM), 0);
    s.broker.stop();
  }
}

// ---- Card lists onto user records: TKB and ZWL user records, QV floor authorisations ----

using Bytes = std::vector<uint8_t>;

// The card text of a record's card field: TKB packed hex up to its FF fill, QV characters up to
// their zero fill.
std::string packed_card(const uint8_t* field, size_t n) {
  while (n > 0 && field[n - 1] == 0xFF) --n;
  return qelta::gateway::hex_text(field, n);
}
std::string text_card(const uint8_t* field, size_t n) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), n));
}

// Card i of a family with PINs: the card in `format`, a PIN of four digits, every fifth card
// valid to the end of 2027; and the same card with another PIN.
nlohmann::json pin_entry(const char* format, int i) {
  char card[16], pin[8];
  std::snprintf(card, sizeof card, format, i);
  std::snprintf(pin, sizeof pin, "%04d", (i * 7919) % 10000);
  nlohmann::json e = {{"card", card}, {"pin", pin}};
  if (i % 5 == 0) e["valid_until"] = "2027-12-31T23:59";
  return e;
}
nlohmann::json changed_pin(nlohmann::json e) {
  e["pin"] = "424242";
  return e;
}

// Each family as these tests see its simulated controller: the list entries, what its request
// log says was written, deleted and looked up, and the records it holds.
struct TkbFamily {
  using Controller = qelta::sim::tkb::TkbController;
  static constexpr const char* kName = "tkb";
  static constexpr int kWrite = 0x05, kDelete = 0x06, kLookup = 0x07;
  static constexpr size_t kRecord = 16;
  static constexpr const char* kDeviceToml = "  address = 1\n  interval_ms = 1000\n";
  static std::shared_ptr<Controller> make() { return std::make_shared<Controller>(); }
  static qelta::sim::Session session(const std::shared_ptr<Controller>& c) { return c->session(); }
  // Cards 10 0000 0000 .. (5 bytes).
  static nlohmann::json entry(int i) { return pin_entry("10%08d", i); }
  static nlohmann::json changed(int i) { return changed_pin(entry(i)); }
  static nlohmann::json misfit() { return {{"card", "123456789012"}}; }
  static constexpr const char* kMisfit = "card 3: card longer than the controller's 5 bytes";
  // (kind, command, data) of each request in the log from `from` on.
  static std::vector<std::tuple<uint8_t, int, Bytes>> requests(const Controller& c, size_t from) {
    std::vector<std::tuple<uint8_t, int, Bytes>> out;
    const auto log = c.requests();
    for (size_t i = from; i < log.size(); ++i)
      out.emplace_back(log[i][6], log[i][9], Bytes(log[i].begin() + 10, log[i].end() - 3));
    return out;
  }
  static size_t logged(const Controller& c) { return c.requests().size(); }
  static std::string card_of_record(const uint8_t* r) { return packed_card(r + 1, 5); }
  static std::string card_of_key(const Bytes& key) { return packed_card(key.data(), key.size()); }
  static std::map<std::string, Bytes> held(const Controller& c) {
    std::map<std::string, Bytes> out;
    for (const auto& [key, record] : c.users()) out[card_of_key(key)] = record;
    return out;
  }
  static Bytes key(const std::string& card) {
    Bytes k = qelta::gateway::hex_bytes(card);
    k.resize(5, 0xFF);
    return k;
  }
  static void store(Controller& c, const Bytes& r) { c.store_user(r); }
  static bool remove(Controller& c, const std::string& card) { return c.remove_user(key(card)); }
  // A record of its own, and card 1 (PIN 7919, no end) as the gateway writes it.
  static Bytes own() { return {0x00, 0x99, 0x99, 0x99, 0x99, 0x99, 0x02, 0x12, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}; }
  static Bytes card_1() {
    return {0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x04, 0x79, 0x19, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  }
  // Card 5, valid through 2027-12-31: 27 << 9 | 12 << 5 | 31 = 0x379F after the first day 00 21.
  static Bytes card_5() {
    return {0x00, 0x10, 0x00, 0x00, 0x00, 0x05, 0x04, 0x95, 0x95, 0x00, 0x00, 0x21, 0x37, 0x9F, 0, 0};
  }
};

struct QvFamily {
  using Controller = qelta::sim::qv::QvController;
  static constexpr const char* kName = "qv";
  static constexpr int kWrite = 0x03, kDelete = 0x04, kLookup = 0x05;
  static constexpr size_t kRecord = 23;
  static constexpr const char* kDeviceToml = "  address = 1\n  interval_ms = 1000\n";
  static std::shared_ptr<Controller> make() { return std::make_shared<Controller>(1); }
  static qelta::sim::Session session(const std::shared_ptr<Controller>& c) { return c->session(); }
  // Cards 10000000 .. (8 characters), two floors each.
  static nlohmann::json entry(int i) {
    char card[16];
    std::snprintf(card, sizeof card, "10%06d", i);
    return {{"card", card}, {"floors", {i % 8 + 1, i % 8 + 9}}};
  }
  static nlohmann::json changed(int i) { return {{"card", entry(i)["card"]}, {"floors", {16}}}; }
  static nlohmann::json misfit() { return {{"card", "12"}, {"floors", {3, 17}}}; }
  static constexpr const char* kMisfit = "card 3: 'floors' must lie in 1 to 16, the floors the record holds";
  static std::vector<std::tuple<uint8_t, int, Bytes>> requests(const Controller& c, size_t from) {
    std::vector<std::tuple<uint8_t, int, Bytes>> out;
    const auto log = c.requests();
    for (size_t i = from; i < log.size(); ++i) out.emplace_back(log[i].kind, log[i].command, log[i].data);
    return out;
  }
  static size_t logged(const Controller& c) { return c.requests().size(); }
  static std::string card_of_record(const uint8_t* r) { return text_card(r + 1, 12); }
  static std::string card_of_key(const Bytes& key) { return text_card(key.data(), key.size()); }
  static std::map<std::string, Bytes> held(const Controller& c) {
    std::map<std::string, Bytes> out;
    for (const auto& [key, record] : c.all_authorizations()) out[card_of_key(key)] = record;
    return out;
  }
  static Bytes key(const std::string& card) {
    Bytes k(card.begin(), card.end());
    k.resize(12, 0);
    return k;
  }
  static void store(Controller& c, const Bytes& r) { c.store_authorization(r); }
  static bool remove(Controller& c, const std::string& card) { return c.remove_authorization(key(card)); }
  static Bytes own() { return {0x01, 'O', 'W', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}; }
  // Card 1: floors 2 and 10 (bit 1 of each option byte).
  static Bytes card_1() {
    return {0x00, '1', '0', '0', '0', '0', '0', '0', '1', 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  }
  // Card 5: floors 6 and 14.
  static Bytes card_5() {
    return {0x00, '1', '0', '0', '0', '0', '0', '0', '5', 0, 0, 0, 0, 0x20, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
  }
};

struct ZwlFamily {
  using Controller = qelta::sim::zwl::ZwlUnit;
  static constexpr const char* kName = "zwl";
  static constexpr int kWrite = 0x020F, kDelete = 0x0202, kLookup = 0x0204;
  static constexpr size_t kRecord = 16;
  // A poll waits its whole time-out (1 s) for a push that does not come, and a card exchange
  // waits for the end of a poll that is due: a longer interval leaves room between the polls.
  static constexpr const char* kDeviceToml = "  password_file = \"zwl.pw\"\n  interval_ms = 3000\n";
  static std::shared_ptr<Controller> make() {
    qelta::sim::zwl::UnitConfig config;
    config.password = "unit-pw";
    return std::make_shared<Controller>(config);
  }
  static qelta::sim::Session session(const std::shared_ptr<Controller>& c) { return Controller::shared_session(c); }
  // User IDs 1A000000 .. (4 bytes).
  static nlohmann::json entry(int i) { return pin_entry("1A%06d", i); }
  static nlohmann::json changed(int i) { return changed_pin(entry(i)); }
  static nlohmann::json misfit() { return {{"card", "123456"}}; }
  static constexpr const char* kMisfit = "card 3: a card must be the unit's 4-byte user ID (8 hex digits)";
  // The user commands (0x02xx) as commands; the session's own (login, on-line test) apart.
  static std::vector<std::tuple<uint8_t, int, Bytes>> requests(Controller& c, size_t from) {
    std::vector<std::tuple<uint8_t, int, Bytes>> out;
    const auto log = c.requests();
    for (size_t i = from; i < log.size(); ++i)
      out.emplace_back(log[i].first >> 8 == 0x02 ? 0x02 : 0x00, log[i].first, log[i].second);
    return out;
  }
  static size_t logged(Controller& c) { return c.requests().size(); }
  static std::string card_of_record(const uint8_t* r) { return qelta::gateway::hex_text(r + 1, 4); }
  static std::string card_of_key(const Bytes& key) { return qelta::gateway::hex_text(key.data(), key.size()); }
  static std::map<std::string, Bytes> held(Controller& c) {
    std::map<std::string, Bytes> out;
    for (const auto& [key, record] : c.all_users()) out[card_of_key(key)] = record;
    return out;
  }
  static void store(Controller& c, const Bytes& r) { c.store_user(r); }
  static bool remove(Controller& c, const std::string& card) { return c.remove_user(qelta::gateway::hex_bytes(card)); }
  static Bytes own() { return {0x00, 0x99, 0x99, 0x99, 0x99, 0x02, 0x12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}; }
  static Bytes card_1() {
    return {0x00, 0x1A, 0x00, 0x00, 0x01, 0x04, 0x79, 0x19, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  }
  static Bytes card_5() {
    return {0x00, 0x1A, 0x00, 0x00, 0x05, 0x04, 0x95, 0x95, 0x00, 0x00, 0x00, 0x21, 0x37, 0x9F, 0, 0};
  }
};

// One simulated controller of the family in this process, alone on its bus, the broker, a
// subscriber to the site and the gateway's configuration.
template <class F>
struct UserRecordSite {
  Folder dir;
  int mqtt_port = free_port();
  Broker broker{dir.path, mqtt_port};
  std::unique_ptr<Subscriber> subscriber;
  std::shared_ptr<typename F::Controller> controller = F::make();
  qelta::sim::TcpServer server{F::session(controller)};
  explicit UserRecordSite(const std::string& name) : dir(name) {
    broker.start();
    subscriber = std::make_unique<Subscriber>(mqtt_port, "qelta/s/#");
    std::ofstream(dir.path + "/alice.key") << kAliceKey << "\n";
    std::ofstream(dir.path + "/zwl.pw") << "unit-pw\n";
    std::string device = F::kDeviceToml;
    if (const size_t at = device.find("zwl.pw"); at != std::string::npos) device.insert(at, dir.path + "/");
    std::ofstream(dir.path + "/site.toml")
        << "[gateway]\nid = \"gw\"\nsite = \"s\"\nstore = \"" << dir.path << "/gateway.db\"\n"
        << "[mqtt]\nhost = \"127.0.0.1\"\nport = " << mqtt_port << "\n"
        << "[commands]\ncards_per_second = 100000\n"
        << "[[operator]]\nname = \"alice\"\nhmac_key_file = \"" << dir.path << "/alice.key\"\n"
        << "[[rule]]\noperator = \"alice\"\ncommands = [\"cards\"]\ndevices = \"ctl-1\"\n"
        << "[[channel]]\nname = \"bus\"\ntcp = \"127.0.0.1:" << server.port() << "\"\ntimeout_ms = 1000\n"
        << "  [[channel.device]]\n  id = \"ctl-1\"\n  family = \"" << F::kName << "\"\n"
        << device;
  }
  std::string log() { return read_file(dir.path + "/gateway.err"); }
  // The latest status published for the version, or null.
  nlohmann::json status(int64_t version) {
    nlohmann::json last;
    for (const auto& m : subscriber->messages()) {
      const auto j = nlohmann::json::parse(m, nullptr, false);
      if (j.is_object() && j.contains("wanted") && j.value("version", int64_t{0}) == version) last = j;
    }
    return last;
  }
  bool done(int64_t version) {
    return eventually([&] { return status(version).is_object() && status(version)["done"] == true; }, 60000);
  }
  // The reply of a request in the given state (the latest), or null.
  nlohmann::json reply(const std::string& id, const std::string& state) {
    nlohmann::json out;
    eventually(
        [&] {
          for (const auto& m : subscriber->messages()) {
            const auto j = nlohmann::json::parse(m, nullptr, false);
            if (j.is_object() && j.value("request_id", "") == id && j.value("state", "") == state &&
                !j.contains("outcome"))
              out = j;
          }
          return out.is_object();
        },
        60000);
    return out;
  }
  // Cards written (each record of a write request) and deleted, from the log entry `from` on.
  std::map<std::string, int> written(size_t from) {
    std::map<std::string, int> out;
    for (const auto& [kind, command, data] : F::requests(*controller, from))
      if (kind == 0x02 && command == F::kWrite && !data.empty())
        for (size_t i = 0; i < data[0] && 1 + (i + 1) * F::kRecord <= data.size(); ++i)
          ++out[F::card_of_record(data.data() + 1 + i * F::kRecord)];
    return out;
  }
  std::map<std::string, int> deleted(size_t from) {
    std::map<std::string, int> out;
    for (const auto& [kind, command, data] : F::requests(*controller, from))
      if (kind == 0x02 && command == F::kDelete) ++out[F::card_of_key(data)];
    return out;
  }
  // The commands (kind 0x02) of the log from `from` on, each with its count.
  std::map<int, int> commands(size_t from) {
    std::map<int, int> out;
    for (const auto& [kind, command, data] : F::requests(*controller, from))
      if (kind == 0x02) ++out[command];
    return out;
  }
};

nlohmann::json user_record_list(nlohmann::json (*entry)(int), int from, int n) {
  nlohmann::json cards = nlohmann::json::array();
  for (int i = from; i < from + n; ++i) cards.push_back(entry(i));
  return cards;
}

// A list of 60 reconciled onto a controller that holds a record of its own (written once each,
// in the record the family's controller keeps); a refused list sends nothing; a list that drops
// three cards, adds three and changes two writes and deletes just those and leaves the
// controller's own record; the read-back, one lookup per listed card, finds a card removed and a
// card changed behind the gateway's back.
template <class F>
void user_records_reconciled(const std::string& name) {
  constexpr int kCards = 60;  // the QV exchange alone takes 200 ms of pauses
  UserRecordSite<F> s(name);
  F::store(*s.controller, F::own());
  const std::string topic = "qelta/s/ctl-1/cards";
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(eventually([&] { return s.log().find("command link connected") != std::string::npos; }, 10000) &&
              eventually([&] { return s.subscriber->subscribed(); }, 5000))
      << s.log();
  const int64_t now = qelta::gateway::now_ms();
  publish_once(s.mqtt_port, topic, signed_list("list-1", 1, user_record_list(F::entry, 0, kCards), now, kAliceKey));
  ASSERT_TRUE(s.done(1)) << s.log();
  auto status = s.status(1);
  EXPECT_EQ(status["written"], kCards);
  EXPECT_EQ(status["deleted"], 0);
  EXPECT_EQ(status["failed"], nlohmann::json::array());
  EXPECT_TRUE(status["left"].is_null());  // the controller tells no count
  auto sent = s.written(0);
  EXPECT_EQ(sent.size(), static_cast<size_t>(kCards));
  for (const auto& [card, n] : sent) EXPECT_EQ(n, 1) << card;
  auto held = F::held(*s.controller);
  EXPECT_EQ(held.size(), static_cast<size_t>(kCards + 1));
  EXPECT_EQ(held[F::card_of_record(F::card_1().data())], F::card_1());
  EXPECT_EQ(held[F::card_of_record(F::card_5().data())], F::card_5());

  // A list with an entry the record cannot hold is refused whole: nothing is written.
  size_t from = F::logged(*s.controller);
  auto bad = user_record_list(F::entry, 0, kCards);
  bad[2] = F::misfit();
  publish_once(s.mqtt_port, topic, signed_list("bad-2", 2, bad, now, kAliceKey));
  const auto refused = s.reply("bad-2", "refused");
  EXPECT_EQ(refused.value("reason", ""), F::kMisfit) << s.log();

  // Version 2: cards 0..2 gone, 60..62 new, 10 and 11 changed, the rest as before.
  auto second = user_record_list(F::entry, 3, kCards);
  second[10 - 3] = F::changed(10);
  second[11 - 3] = F::changed(11);
  publish_once(s.mqtt_port, topic, signed_list("list-2", 2, second, now, kAliceKey));
  ASSERT_TRUE(s.done(2)) << s.log();
  status = s.status(2);
  EXPECT_EQ(status["written"], 5);
  EXPECT_EQ(status["deleted"], 3);
  const auto card = [](int i) { return F::entry(i)["card"].template get<std::string>(); };
  EXPECT_EQ(s.written(from),
            (std::map<std::string, int>{
                {card(10), 1}, {card(11), 1}, {card(kCards), 1}, {card(kCards + 1), 1}, {card(kCards + 2), 1}}));
  EXPECT_EQ(s.deleted(from), (std::map<std::string, int>{{card(0), 1}, {card(1), 1}, {card(2), 1}}));
  held = F::held(*s.controller);
  EXPECT_EQ(held.size(), static_cast<size_t>(kCards + 1));
  EXPECT_EQ(held.count(card(0)), 0u);
  EXPECT_EQ(held[F::card_of_record(F::own().data())], F::own());

  // The read-back check: card 20 removed and card 21 replaced behind the gateway's back.
  ASSERT_TRUE(F::remove(*s.controller, card(20)));
  Bytes other = held[card(21)];
  other[other.size() - 2] ^= 0x01;  // a byte the gateway writes as 00
  F::store(*s.controller, other);
  from = F::logged(*s.controller);
  const std::string check_id = "check-1";
  publish_once(s.mqtt_port, topic, signed_check(check_id, qelta::gateway::now_ms(), kAliceKey));
  const auto checked = s.reply(check_id, "done");
  ASSERT_TRUE(checked.is_object()) << s.log();
  nlohmann::json expected = {
      {"matching", kCards - 2}, {"missing", {card(20)}}, {"pin_differs", {card(21)}}, {"extra", nullptr}};
  EXPECT_EQ(checked["result"], expected) << checked.dump() << s.log();
  // One lookup per listed card, and nothing else but polls.
  EXPECT_EQ(s.commands(from), (std::map<int, int>{{F::kLookup, kCards}}));
  EXPECT_EQ(s.log().find("424242"), std::string::npos);  // the changed TKB PIN
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  s.broker.stop();
}

TEST(GatewaySite, TkbUserRecordsReconciledOnlyTheDifferenceAndReadBack) {
  user_records_reconciled<TkbFamily>("tkbcards");
}

TEST(GatewaySite, QvAuthorisationsReconciledOnlyTheDifferenceAndReadBack) {
  user_records_reconciled<QvFamily>("qvcards");
}

TEST(GatewaySite, ZwlUserRecordsReconciledOnlyTheDifferenceAndReadBack) {
  user_records_reconciled<ZwlFamily>("zwlcards");
}

// A unit that refuses the gateway's login at first: the list waits for a login; no user command
// goes to the unit before it, and once the unit takes the login each card is written once.
TEST(GatewaySite, ZwlCardListWaitsForTheLogin) {
  UserRecordSite<ZwlFamily> s("zwllogin");
  s.controller->set_password("another-password");
  const auto logins = [&] {
    int n = 0;
    for (const auto& [command, data] : s.controller->requests()) n += command == 0x0101 || command >> 8 == 0x05;
    return n;
  };
  const auto user_commands = [&] {
    int n = 0;
    for (const auto& [command, data] : s.controller->requests()) n += command >> 8 == 0x02;
    return n;
  };
  Process gateway(gateway_command(s.dir.path), s.dir.path + "/gateway.out", s.dir.path + "/gateway.err");
  ASSERT_TRUE(eventually([&] { return s.log().find("command link connected") != std::string::npos; }, 10000) &&
              eventually([&] { return s.subscriber->subscribed(); }, 5000))
      << s.log();
  publish_once(
      s.mqtt_port, "qelta/s/ctl-1/cards",
      signed_list("list-1", 1, user_record_list(ZwlFamily::entry, 0, 20), qelta::gateway::now_ms(), kAliceKey));
  ASSERT_TRUE(eventually([&] { return s.log().find("card list accepted") != std::string::npos; }, 10000)) << s.log();
  // A refused login after the list came: a poll failed, and the gap after it passed.
  const int before = logins();
  ASSERT_TRUE(eventually([&] { return logins() > before; }, 10000)) << s.log();
  EXPECT_EQ(user_commands(), 0);
  s.controller->set_password("unit-pw");
  ASSERT_TRUE(s.done(1)) << s.log();
  EXPECT_EQ(s.status(1)["written"], 20);
  const auto sent = s.written(0);
  EXPECT_EQ(sent.size(), 20u);
  for (const auto& [card, n] : sent) EXPECT_EQ(n, 1) << card;
  EXPECT_EQ(s.log().find("msg=\"cards not written\""), std::string::npos) << s.log();
  EXPECT_EQ(gateway.kill(SIGTERM), 0);
  s.broker.stop();
}
