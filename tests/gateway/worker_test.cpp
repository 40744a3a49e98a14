// One channel's worker with the library's I/O against a simulated controller in this process,
// over loopback TCP and a pseudo-terminal: the clock is set at start, events reach the store,
// and a TCP peer that goes away is opened again, after which polling goes on.
#include "worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "metrics.h"
#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"
#include "sim/zwl/unit.h"
#include "store.h"

namespace qelta::gateway {
namespace {

using namespace std::chrono;

// Asks a condition every 20 ms until it holds or the time runs out, then once more, so that a
// change made during the last sleep still counts. The tests need it because run_channel works on a
// thread of its own: they set up a simulated device, a config, a store and metrics, start the
// worker, and wait here for a counter, a stored sequence number or an acknowledgement. Stored rows
// are read after the worker has been stopped and joined.
bool eventually(const std::function<bool()>& done, int timeout_ms) {
  const auto end = steady_clock::now() + milliseconds(timeout_ms);
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return done();
}

// Makes a card event whose ten body bytes are zero except the eighth. The stored card text is that
// byte in decimal, padded to 20 digits: 0x11 ends in 17 and 0x22 in 34, which the row checks rely
// on.
sim::kac::Event card_event(uint8_t last) {
  sim::kac::Event e;
  e.flag = 0xA1;
  e.event = 0x01;
  e.date_time = 0x356287BB;
  e.body = {0, 0, 0, 0, 0, 0, 0, last, 0, 0};
  return e;
}

TEST(GatewayWorkerLoopback, ClockEventsAndReconnect) {
  auto controller = std::make_shared<sim::kac::KacController>(1);
  // The session is tied to the controller, not to a server, so the test can destroy the server and
  // later serve the same controller, with its queued events, through a new one.
  const auto session = sim::kac::KacController::shared_session(controller);
  auto server = std::make_unique<sim::TcpServer>(session);
  // Kept because the worker's config names this port for the whole test; the second server has to
  // listen on it again.
  const uint16_t port = server->port();

  Config config;
  config.gateway_id = "gw";
  config.site = "s";
  // Short bounds, so that three more failed opens fit easily into the 5000 ms allowed for them
  // below.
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

  // The process id in the name keeps test processes that run at the same time from sharing a
  // database.
  const std::string path = ::testing::TempDir() + "/qelta-gateway-worker-" + std::to_string(getpid()) + ".db";
  std::string error;
  auto store = Store::open(path, true, error);
  ASSERT_TRUE(store) << error;
  Metrics metrics;
  ChannelState& state = metrics.add_channel("bus");
  DeviceState& door = metrics.add_device("door", "kac", "bus");
  // The count is the number of workers started with this gate: one here, three in the agent code
  // test.
  StartGate gate(1);
  Stopper stopper;
  std::thread worker(
      [&] { run_channel(config, config.channels[0], 0, *store, metrics, state, {&door}, gate, stopper); });

  // The clock is written from the worker's thread, so the test waits for completed polls before it
  // looks at the controller's clock.
  ASSERT_TRUE(eventually([&] { return door.polls >= 2 && door.online; }, 3000));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year is compared as two packed decimal digits: tm_year 125 gives 25, then 2 << 4 | 5,
  // which is 0x25. Minutes or seconds could move on between the write and this check, so they are
  // left out.
  const int year = local.tm_year % 100;
  EXPECT_EQ(controller->clock()[0], static_cast<uint8_t>((year / 10) << 4 | year % 10));  // set at start

  controller->push_event(card_event(0x11));
  ASSERT_TRUE(eventually([&] { return store->last_seq() == 1; }, 3000));

  // The peer goes away: the worker keeps trying to open it again (the back-off's pace is the
  // virtual-time tests' matter).
  server.reset();
  ASSERT_TRUE(eventually([&] { return !state.connected; }, 3000));
  // Taken once the connection is seen to be down. An open may already have failed by then, so the
  // wait below counts three more from this base and not from zero.
  const uint64_t failures_before = state.open_failures;
  ASSERT_TRUE(eventually([&] { return state.open_failures >= failures_before + 3; }, 5000));
  EXPECT_FALSE(door.online);

  // Back on the same port: opened again and polled, nothing lost or repeated.
  controller->push_event(card_event(0x22));
  server = std::make_unique<sim::TcpServer>(session, port);
  ASSERT_TRUE(eventually([&] { return store->last_seq() == 2; }, 3000));
  // The first open and the one after the server's return. The failed opens in between are counted
  // in open_failures and must not show here.
  EXPECT_EQ(state.connects, 2u);
  EXPECT_TRUE(eventually([&] { return door.online.load(); }, 3000));
  stopper.stop();
  // The thread uses this test's locals by reference, so it has to end before the store is closed
  // and the locals go.
  worker.join();
  const auto rows = store->after(0, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].doc.find("\"card\":\"00000000000000000017\""), std::string::npos) << rows[0].doc;
  EXPECT_NE(rows[1].doc.find("\"card\":\"00000000000000000034\""), std::string::npos) << rows[1].doc;
  // Closes the store before its files are removed: the database itself and the write-ahead log and
  // shared-memory files SQLite may keep beside it. Those two can be gone already, so unlink's
  // result is not looked at.
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// A ZWL unit pushes its events on its own connection: the worker logs in, stores each frame's
// records, then acknowledges the frame; a door status frame (no records) is acknowledged at once.
// The clock goes out while a frame is held unacknowledged, so no push can take its reply's place.
TEST(GatewayWorkerLoopback, ZwlUnitPushedFramesStoredThenAcknowledged) {
  sim::zwl::UnitConfig unit_config;
  unit_config.password = "pw";
  auto unit = std::make_shared<sim::zwl::ZwlUnit>(unit_config);
  sim::TcpServer server(sim::zwl::ZwlUnit::shared_session(unit));
  // A time packed into 32 bits: year since 2000 from bit 26, month from 22, day from 17, hour from
  // 12, minute from 6, second from 0. This one is 2013/04/05 06:07:08, and adding 1 or 2 moves the
  // seconds to 09 or 10 without a carry.
  constexpr uint32_t kApril5 = 13u << 26 | 4u << 22 | 5u << 17 | 6u << 12 | 7u << 6 | 8u;
  // Three frames are queued before the worker connects, holding two records, none and one. That
  // makes three acknowledgements and, by 2 + 0 + 1, also three rows.
  unit->push_batch({{0x0003, kApril5, 0x21, 0, "CARD-A"}, {0x0004, kApril5 + 1, 0, 0x12345678, ""}}, false);
  unit->push_door_status(7);
  unit->push_batch({{0x0005, kApril5 + 2, 0x22, 0, "CARD-B"}}, false);

  Config config;
  config.gateway_id = "gw";
  config.site = "s";
  Channel channel;
  channel.name = "unit";
  channel.host = "127.0.0.1";
  channel.port = server.port();
  channel.timeout_ms = 300;
  Device device;
  device.id = "unit";
  device.family = Family::Zwl;
  device.interval_ms = 50;
  device.password.value = "pw";
  channel.devices.push_back(device);
  config.channels.push_back(channel);

  const std::string path = ::testing::TempDir() + "/qelta-gateway-zwl-" + std::to_string(getpid()) + ".db";
  std::string error;
  auto store = Store::open(path, true, error);
  ASSERT_TRUE(store) << error;
  Metrics metrics;
  ChannelState& state = metrics.add_channel("unit");
  DeviceState& unit_state = metrics.add_device("unit", "zwl", "unit");
  StartGate gate(1);
  Stopper stopper;
  std::thread worker(
      [&] { run_channel(config, config.channels[0], 0, *store, metrics, state, {&unit_state}, gate, stopper); });
  // Waiting for the acknowledgements is enough for the rows too, since a frame is acknowledged
  // after its records are stored.
  ASSERT_TRUE(eventually([&] { return unit->acknowledged_sequences().size() == 3; }, 5000));
  stopper.stop();
  worker.join();
  EXPECT_EQ(unit->acknowledged_sequences(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(unit->wrong_acknowledgements(), 0);
  EXPECT_TRUE(unit_state.online);
  EXPECT_EQ(unit->last_request(0x0307).size(), 7u);  // the clock request went out
  const auto rows = store->after(0, 10);
  ASSERT_EQ(rows.size(), 3u);
  // The event numbers are the pushed codes in decimal: 0x21 is 33 and 0x22 is 34. Rows follow the
  // order of the pushes, across the door status frame between them.
  const char* expected[] = {
      R"("event":33,"kind":null,"card":"CARD-A","door":null,"device_time":"2013/04/05 06:07:08")",
      R"("event":0,"kind":null,"card":"","door":null,"device_time":"2013/04/05 06:07:09")",
      R"("event":34,"kind":null,"card":"CARD-B","door":null,"device_time":"2013/04/05 06:07:10")"};
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(rows[i].doc.find(expected[i]), std::string::npos) << rows[i].doc;
  // The value 0x12345678 is stored as its bytes in hex, lowest first: 78 56 34 12.
  EXPECT_NE(rows[1].doc.find(R"("data":"78563412")"), std::string::npos) << rows[1].doc;
  // The store's own record must agree with the unit's: no frame may be left marked as still to be
  // acknowledged.
  EXPECT_TRUE(store->unacknowledged("unit").empty());
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// A serial channel: the configured device path is mapped to a COM number for the library.
TEST(GatewayWorkerLoopback, SerialChannelThroughItsDevicePath) {
  auto controller = std::make_shared<sim::kac::KacController>(3);
  sim::PtyLink link(sim::kac::KacController::shared_session(controller));
  Config config;
  config.gateway_id = "gw";
  config.site = "s";
  Channel channel;
  channel.name = "rs485";
  channel.serial = link.slave_path();
  channel.baud = 9600;
  channel.timeout_ms = 200;
  Device device;
  device.id = "door";
  // Has to equal the address the simulated controller was made with.
  device.address = 3;
  device.interval_ms = 30;
  channel.devices.push_back(device);
  config.channels.push_back(channel);
  const std::string path = ::testing::TempDir() + "/qelta-gateway-serial-" + std::to_string(getpid()) + ".db";
  std::string error;
  auto store = Store::open(path, true, error);
  ASSERT_TRUE(store) << error;
  Metrics metrics;
  ChannelState& state = metrics.add_channel("rs485");
  DeviceState& door = metrics.add_device("door", "kac", "rs485");
  StartGate gate(1);
  Stopper stopper;
  // Queued before the worker starts, so the event is already waiting at the first poll.
  controller->push_event(card_event(0x33));
  std::thread worker(
      [&] { run_channel(config, config.channels[0], 77, *store, metrics, state, {&door}, gate, stopper); });
  EXPECT_TRUE(eventually([&] { return store->last_seq() == 1; }, 3000));
  stopper.stop();
  worker.join();
  EXPECT_TRUE(door.online);
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// Controllers with agent codes of their own on channels polled at once: each channel's writes
// (the clock) carry its device's code; a device configured with another code is refused.
TEST(GatewayWorkerLoopback, EachChannelCarriesItsDevicesAgentCode) {
  const std::array<uint8_t, 3> codes[3] = {{0x0A, 0x0B, 0x0C}, {0x01, 0x02, 0x03}, {0x05, 0x05, 0x05}};
  // The first two match their controllers; the third differs from 05 05 05, so that device's
  // writes are refused.
  const std::vector<uint8_t> configured[3] = {{0x0A, 0x0B, 0x0C}, {0x01, 0x02, 0x03}, {0x06, 0x06, 0x06}};
  Config config;
  config.gateway_id = "gw";
  config.site = "s";
  std::vector<std::shared_ptr<sim::kac::KacController>> controllers;
  std::vector<std::unique_ptr<sim::TcpServer>> servers;
  for (int i = 0; i < 3; ++i) {
    controllers.push_back(std::make_shared<sim::kac::KacController>(1, codes[i]));
    servers.push_back(std::make_unique<sim::TcpServer>(sim::kac::KacController::shared_session(controllers.back())));
    Channel c;
    c.name = "bus" + std::to_string(i);
    c.host = "127.0.0.1";
    c.port = servers.back()->port();
    c.timeout_ms = 200;
    Device d;
    d.id = "door" + std::to_string(i);
    d.interval_ms = 30;
    d.agent_code = configured[i];
    c.devices.push_back(d);
    // The channels are all added before a worker starts: a later push_back could move the elements
    // the workers are using.
    config.channels.push_back(c);
  }
  const std::string path = ::testing::TempDir() + "/qelta-gateway-agent-" + std::to_string(getpid()) + ".db";
  std::string error;
  auto store = Store::open(path, true, error);
  ASSERT_TRUE(store) << error;
  Metrics metrics;
  StartGate gate(3);
  Stopper stopper;
  std::vector<std::thread> workers;
  std::vector<DeviceState*> doors;
  for (int i = 0; i < 3; ++i) {
    ChannelState& state = metrics.add_channel(config.channels[i].name);
    doors.push_back(&metrics.add_device(config.channels[i].devices[0].id, "kac", config.channels[i].name));
    // The index and the door pointer are copied because they change with each turn of the loop.
    // The state is a reference to the object from add_channel, so capturing it by reference
    // outlasts the turn.
    workers.emplace_back([&, i, door = doors.back()] {
      run_channel(config, config.channels[i], 0, *store, metrics, state, {door}, gate, stopper);
    });
  }
  const auto initial = controllers[0]->clock();
  ASSERT_TRUE(
      eventually([&] { return controllers[0]->clock() != initial && controllers[1]->clock() != initial; }, 3000));
  // Gives the misconfigured device time to try and be refused; without the wait an unchanged clock
  // could just mean that nothing had been sent yet.
  ASSERT_TRUE(eventually([&] { return doors[2]->polls >= 3; }, 3000));
  stopper.stop();
  for (auto& t : workers) t.join();
  EXPECT_EQ(controllers[2]->clock(), initial);  // the wrong code's write refused
  {
    std::lock_guard<std::mutex> g(doors[2]->lock);
    EXPECT_GT(doors[2]->failures_by_status[QELTA_ERR_DEVICE_ERROR], 0u);
  }
  // Looks the status up with count, which, unlike the index operator, adds no entry for a missing
  // key.
  EXPECT_EQ(doors[0]->failures_by_status.count(QELTA_ERR_DEVICE_ERROR), 0u);
  EXPECT_EQ(doors[1]->failures_by_status.count(QELTA_ERR_DEVICE_ERROR), 0u);
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

}  // namespace
}  // namespace qelta::gateway
