// One channel's worker against a simulated controller in this process: the clock is set at
// start, events reach the store, and a TCP peer that goes away is opened again with capped
// exponential back-off, after which polling goes on.
#include "worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "metrics.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"
#include "store.h"

namespace qelta::gateway {
namespace {

using namespace std::chrono;

bool eventually(const std::function<bool()>& done, int timeout_ms) {
  const auto end = steady_clock::now() + milliseconds(timeout_ms);
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return done();
}

sim::kac::Event card_event(uint8_t last) {
  sim::kac::Event e;
  e.flag = 0xA1;
  e.event = 0x01;
  e.date_time = 0x356287BB;
  e.body = {0, 0, 0, 0, 0, 0, 0, last, 0, 0};
  return e;
}

TEST(GatewayWorker, ClockEventsAndReconnectWithCappedBackoff) {
  auto controller = std::make_shared<sim::kac::KacController>(1);
  const auto session = sim::kac::KacController::shared_session(controller);
  auto server = std::make_unique<sim::TcpServer>(session);
  const uint16_t port = server->port();

  Config config;
  config.gateway_id = "gw";
  config.site = "s";
  config.reconnect_min_ms = 50;
  config.reconnect_max_ms = 200;
  Channel channel;
  channel.name = "bus";
  channel.host = "127.0.0.1";
  channel.port = port;
  channel.timeout_ms = 200;
  Device device;
  device.id = "door";
  device.interval_ms = 50;
  channel.devices.push_back(device);
  config.channels.push_back(channel);

  const std::string path = ::testing::TempDir() + "/qelta-gateway-worker-" + std::to_string(getpid()) + ".db";
  std::string error;
  auto store = Store::open(path, true, error);
  ASSERT_TRUE(store) << error;
  Metrics metrics;
  ChannelState& state = metrics.add_channel("bus");
  DeviceState& door = metrics.add_device("door", "kac", "bus");
  StartGate gate(1);
  Stopper stopper;
  std::thread worker(
      [&] { run_channel(config, config.channels[0], 0, *store, metrics, state, {&door}, gate, stopper); });

  ASSERT_TRUE(eventually([&] { return door.polls >= 2 && door.online; }, 3000));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year % 100;
  EXPECT_EQ(controller->clock()[0], static_cast<uint8_t>((year / 10) << 4 | year % 10));  // set at start

  controller->push_event(card_event(0x11));
  ASSERT_TRUE(eventually([&] { return store->last_seq() == 1; }, 3000));

  // The peer goes away: reopen attempts 50, 100, 200, 200, ... ms apart.
  server.reset();
  ASSERT_TRUE(eventually([&] { return !state.connected; }, 3000));
  const uint64_t failures_before = state.open_failures;
  std::this_thread::sleep_for(milliseconds(1500));
  const uint64_t failures = state.open_failures - failures_before;
  EXPECT_GE(failures, 4u);   // backs off, but is capped (uncapped doubling gives 4 or fewer)
  EXPECT_LE(failures, 12u);  // not a tight loop
  EXPECT_FALSE(door.online);

  // Back on the same port: opened again and polled, nothing lost or repeated.
  controller->push_event(card_event(0x22));
  server = std::make_unique<sim::TcpServer>(session, port);
  ASSERT_TRUE(eventually([&] { return store->last_seq() == 2; }, 3000));
  EXPECT_EQ(state.connects, 2u);
  EXPECT_TRUE(eventually([&] { return door.online.load(); }, 3000));
  stopper.stop();
  worker.join();
  const auto rows = store->after(0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].doc.find("\"card\":\"00000000000000000017\""), std::string::npos) << rows[0].doc;
  EXPECT_NE(rows[1].doc.find("\"card\":\"00000000000000000034\""), std::string::npos) << rows[1].doc;
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

}  // namespace
}  // namespace qelta::gateway
