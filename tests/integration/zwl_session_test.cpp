// ZWL sessions through the exports of libqelta.so against the simulated unit on loopback TCP.
// Every transaction waits its 200 ms, so each test keeps to a few of them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/zwl/unit.h"

namespace {

using qelta::sim::TcpServer;
using qelta::sim::zwl::Bytes;
using qelta::sim::zwl::UnitConfig;
using qelta::sim::zwl::ZwlUnit;

constexpr uint32_t kTimeout = 1000;
constexpr char kPassword[] = "s3cret-for-tests";

// Unlike a fixture that logs in during SetUp, this one leaves the channel closed, because the
// login test needs to see the unit before any login.
class ZwlSession : public ::testing::Test {
 protected:
  ZwlSession() {
    UnitConfig config;
    config.password = kPassword;
    unit = std::make_shared<ZwlUnit>(config);
    // The handler holds its own shared pointer to the unit, and every connection is served by that
    // same unit, so users, tables and password are common to them.
    server = std::make_unique<TcpServer>([u = unit](qelta::sim::Stream& s) { u->serve(s); });
  }
  ~ZwlSession() override {
    // A test that closes the channel itself must set it back to 0, or it would be closed a second
    // time here.
    if (channel != 0) ksZWLCloseSocket(channel);
  }
  void connect_and_login() {
    ASSERT_EQ(ksZWLOpenSocket(&channel, "127.0.0.1", server->port(), kTimeout), QELTA_OK);
    ASSERT_EQ(ksLoginZWL(channel, 0, kPassword, &error, kTimeout), QELTA_OK);
  }

  std::shared_ptr<ZwlUnit> unit;
  std::unique_ptr<TcpServer> server;
  int32_t channel = 0;
  uint32_t error = 0;
};

TEST_F(ZwlSession, LoginGuardsTheUnitAndLogoutEndsIt) {
  ASSERT_EQ(ksZWLOpenSocket(&channel, "127.0.0.1", server->port(), kTimeout), QELTA_OK);
  // Socket channels start above 256, so 0 is free to mean no channel in this fixture.
  EXPECT_GE(channel, 257);
  // The online check is answered before login, while the information request just below is refused
  // with status 2.
  EXPECT_EQ(ksIsZWLOnLine(channel, &error, kTimeout), QELTA_OK);
  uint8_t info[300] = {};
  int32_t length = 0;
  EXPECT_EQ(ksGetZWLInfo(channel, info, &length, &error, kTimeout), QELTA_ERR_ZWL_STATUS_2);
  EXPECT_EQ(ksLoginZWL(channel, 0, "wrong", &error, kTimeout), QELTA_ERR_DEVICE_ERROR);
  // The refusal's error value was dropped with the rest of its frame: the next reply is whole.
  EXPECT_EQ(ksLoginZWL(channel, 2, kPassword, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksGetZWLInfo(channel, info, &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 32);
  EXPECT_STREQ(reinterpret_cast<char*>(info), "ZWL-3 simulated");
  // The running session outlives the change of password. After the logout the old password is
  // refused with error value 1 and the new one is accepted.
  EXPECT_EQ(ksChangeZWLPassword(channel, "next", &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksLogoutZWL(channel, 2, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksGetZWLInfo(channel, info, &length, &error, kTimeout), QELTA_ERR_ZWL_STATUS_2);
  EXPECT_EQ(ksLoginZWL(channel, 0, kPassword, &error, kTimeout), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 1u);
  EXPECT_EQ(ksLoginZWL(channel, 0, "next", &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksLogoutZWL(channel, 0, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksZWLCloseSocket(channel), QELTA_OK);
  channel = 0;
}

TEST_F(ZwlSession, UsersAreInsertedQueriedUpdatedAndDeleted) {
  connect_and_login();
  // The unit's records: head byte, 4-byte ID, 5-byte digit field, date range, bytes X and Y.
  const auto insert = [&](const char* id, const char* digits, int32_t byte_x) {
    return ksInsertUserRecord(channel, 0x01, 1, 8, id, 5, digits, 0, 0, 0, "", 1, "20130405", "20141231", byte_x, 2, 3,
                              0, nullptr, &error, kTimeout);
  };
  ASSERT_EQ(insert("00001234", "123456", 7), QELTA_OK);
  EXPECT_EQ(insert("00001234", "123456", 7), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 3u);  // already there

  uint8_t out[115] = {};
  int32_t length = 0;
  ASSERT_EQ(ksQueryUserRecord(channel, 1, 8, "00001234", out, &length, &error, kTimeout), QELTA_OK);
  const Bytes expected = {0x01, 0x00, 0x00, 0x12, 0x34, 0x06, 0x12, 0x34,
                          0x56, 0x00, 0x1A, 0x85, 0x1D, 0x9F, 0x07, 0x0E};
  EXPECT_EQ(Bytes(out, out + length), expected);

  EXPECT_EQ(ksUpdateUserRecord(channel, 0x01, 1, 8, "00001234", 5, "99", 0, 0, 0, "", 1, "20130405", "20141231", 8, 2,
                               3, 0, nullptr, &error, kTimeout),
            QELTA_OK);
  EXPECT_EQ((*unit->user({0x00, 0x00, 0x12, 0x34}))[14], 0x08);

  // Bulk: three users with 4-byte count, two with a 1-byte count.
  std::vector<QeltaZwlUser> users(3);
  for (size_t i = 0; i < users.size(); ++i) {
    QeltaZwlUser& e = users[i];
    e = QeltaZwlUser{};
    e.head = 1;
    e.id_format = 1;
    std::snprintf(e.id_text, sizeof e.id_text, "%08zX", 0x100 + i);
    e.digit_width = 5;
    std::strcpy(e.digit_text, "42");
    e.date_switch = 1;
    std::strcpy(e.first_date, "20240101");
    std::strcpy(e.second_date, "20251231");
    e.byte_x = 1;
    e.byte_y_low = 0;
    e.byte_y_high = 1;
  }
  EXPECT_EQ(ksInsertAllUserRecord(channel, 3, users.data(), &error, kTimeout), QELTA_OK);
  for (size_t i = 0; i < 2; ++i) std::snprintf(users[i].id_text, sizeof users[i].id_text, "%08zX", 0x200 + i);
  EXPECT_EQ(ksInsertMultiUserRecord(channel, 2, users.data(), &error, kTimeout), QELTA_OK);
  EXPECT_EQ(unit->user_count(), 6u);
  EXPECT_TRUE(unit->user({0x00, 0x00, 0x02, 0x01}).has_value());

  EXPECT_EQ(ksDeleteUserRecord(channel, 1, 8, "00001234", &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksQueryUserRecord(channel, 1, 8, "00001234", out, &length, &error, kTimeout), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(ksDeleteAllUserRecord(channel, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(unit->user_count(), 0u);
}

TEST_F(ZwlSession, LargeTablesCrossInSegmentsAndAPushedFrameWaitsItsTurn) {
  connect_and_login();
  std::vector<uint8_t> table(19200);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 13 + 1);
  ASSERT_EQ(ksZWLWriteTable(channel, 2, table.data(), 19200, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(unit->memory(0x0F01, 19200), table);

  // The unit delivers the 19212-byte reply in pieces and pushes a frame right behind it.
  qelta::sim::Fault pieces;
  pieces.cuts = {7, 1000, 9000, 15000};
  pieces.gap_ms = 30;
  unit->add_fault(pieces);
  const Bytes pushed = {0x02, 0x19, 0x91, 0x07, 0x03, 0x00, 0x00, 0x00, 0x05, 0x05, 0x01, 0x00, 0xA1, 0xA2, 0xA3};
  unit->push_behind_next_reply(pushed);
  std::vector<uint8_t> out(19200);
  int32_t count = 19200;
  ASSERT_EQ(ksZWLReadTable(channel, 2, out.data(), &count, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(count, 19200);
  EXPECT_EQ(out, table);

  uint8_t frame[64] = {};
  int32_t length = 63;
  ASSERT_EQ(ksZWLRead(channel, frame, &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(Bytes(frame, frame + length), pushed);

  // Table 6 through the raw transaction: start 0x82D3, 240 bytes.
  const uint8_t request[4] = {0xD3, 0x82, 0xF0, 0x00};
  std::vector<uint8_t> reply(301);
  length = 300;
  EXPECT_EQ(ksZWLSet(channel, 0x020A, request, 4, reply.data(), &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 252);
  EXPECT_EQ(reply[9], 0x02);
  EXPECT_EQ(reply[10], 0x0A);

  // The largest request crosses whole (the unit refuses a parameter block that long); one byte
  // more never leaves the library.
  const std::vector<uint8_t> largest(65541, 0x5A);
  length = 300;
  EXPECT_EQ(ksZWLSet(channel, 0x0207, largest.data(), 65540, reply.data(), &length, &error, kTimeout),
            QELTA_ERR_STATUS_3);
  EXPECT_EQ(unit->last_request(0x0207).size(), 65540u);
  EXPECT_EQ(ksZWLSet(channel, 0x0209, largest.data(), 65541, reply.data(), &length, &error, kTimeout),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(unit->last_request(0x0209).size(), 19204u);  // still the table write of before
}

TEST_F(ZwlSession, ConfigurationClockAndDevices) {
  connect_and_login();
  EXPECT_EQ(ksWriteZWLDateTime(channel, "201304055", "060708", &error, kTimeout), QELTA_OK);
  char date[14] = {}, time[9] = {};
  ASSERT_EQ(ksReadZWLDateTime(channel, date, time, &error, kTimeout), QELTA_OK);
  EXPECT_STREQ(date, "2013/04/05 5 ");  // the unit reckons 5 April 2013 a Friday
  EXPECT_EQ(std::string(time).substr(0, 6), "06:07:");

  EXPECT_EQ(ksSetZWLPollingTimeout(channel, 300, &error, kTimeout), QELTA_OK);
  int32_t polling = 0;
  EXPECT_EQ(ksGetZWLPollingTimeout(channel, &polling, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(polling, 300);

  const uint8_t params[3] = {0xA0, 0xA1, 0xA2};
  EXPECT_EQ(ksWriteParamenter(channel, params, 3, &error, kTimeout), QELTA_OK);
  uint8_t out[300] = {};
  int32_t length = 0;
  EXPECT_EQ(ksReadParamenter(channel, out, &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xA0, 0xA1, 0xA2, 0x03}));

  // Devices 1..3 answer the search: the BLX unit and two door units.
  EXPECT_EQ(ksSearchZWLDevice(channel, 1, 10, out, &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0x01, 0x00, 0x42, 0x02, 0x00, 0x10, 0x03, 0x00, 0x10}));
  const uint8_t data[2] = {0xAA, 0xBB};
  EXPECT_EQ(ksWriteDevice(channel, 2, 3, 4, data, 2, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(unit->last_request(0x0401), (Bytes{0x02, 0x00, 0x03, 0x00, 0x04, 0x02, 0x00, 0xAA, 0xBB}));
  EXPECT_EQ(ksReadDevice(channel, 2, 3, 4, out, &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(ksReadDevice(channel, 9, 3, 4, out, &length, &error, kTimeout), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 4u);
}

TEST_F(ZwlSession, BlxAlarmUnitBehindTheUnit) {
  connect_and_login();
  unit->raise_blx_alarm(0x05);
  // The first mask switches outputs on, the second switches them off: 0x0003 on, then 0x0001 off,
  // leaves 0x0002.
  EXPECT_EQ(ksBLXAlarmOnOff(channel, 1, 0x0003, 0x0000, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(ksBLXAlarmOnOff(channel, 1, 0x0000, 0x0001, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(unit->blx_outputs(), 0x0002);
  EXPECT_EQ(ksBLXAlarmRelease(channel, 1, 0x01, &error, kTimeout), QELTA_OK);
  uint8_t out[300] = {};
  int32_t length = 0;
  EXPECT_EQ(ksBLXAlarmGetStatus(channel, 1, out, &length, &error, kTimeout), QELTA_OK);
  // Bytes 1 and 2 are the outputs, low byte first. Byte 3 is the alarms: 0x05 was raised and 0x01
  // released, which leaves 0x04.
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0x01, 0x02, 0x00, 0x04, 0x01, 0x00}));
  EXPECT_EQ(ksBLXAlarmRelease(channel, 7, 0x01, &error, kTimeout), QELTA_ERR_DEVICE_ERROR);
}

TEST_F(ZwlSession, HundredChannelsAtOnce) {
  constexpr int kChannels = 100;
  std::vector<int32_t> channels(kChannels, 0);
  for (auto& c : channels) ASSERT_EQ(ksZWLOpenSocket(&c, "127.0.0.1", server->port(), kTimeout), QELTA_OK);
  std::vector<int32_t> results(kChannels, -1), closed(kChannels, -1);
  {
    std::vector<std::thread> hosts;
    for (int i = 0; i < kChannels; ++i)
      hosts.emplace_back([&, i] {
        uint32_t e = 0;
        results[static_cast<size_t>(i)] = ksLoginZWL(channels[static_cast<size_t>(i)], 0, kPassword, &e, 3000);
        if (results[static_cast<size_t>(i)] == QELTA_OK)
          results[static_cast<size_t>(i)] = ksIsZWLOnLine(channels[static_cast<size_t>(i)], &e, 3000);
        closed[static_cast<size_t>(i)] = ksZWLCloseSocket(channels[static_cast<size_t>(i)]);
      });
    for (auto& t : hosts) t.join();
  }
  for (int i = 0; i < kChannels; ++i) {
    EXPECT_EQ(results[static_cast<size_t>(i)], QELTA_OK) << "channel " << channels[static_cast<size_t>(i)];
    EXPECT_EQ(closed[static_cast<size_t>(i)], QELTA_OK) << "channel " << channels[static_cast<size_t>(i)];
  }
  EXPECT_EQ(server->connections_served(), kChannels);
  uint32_t e = 0;
  EXPECT_EQ(ksIsZWLOnLine(channels[0], &e, 100), QELTA_ERR_CHANNEL);
}

TEST(ZwlOpenSocket, PortSelectors) {
  auto unit = std::make_shared<ZwlUnit>(UnitConfig{});
  std::unique_ptr<TcpServer> first, second;
  // Fixed ports are needed here, and the server's constructor throws if one is taken; that is the
  // machine's state and not a failure, so the test is skipped.
  try {
    first = std::make_unique<TcpServer>([unit](qelta::sim::Stream& s) { unit->serve(s); }, 3195);
    second = std::make_unique<TcpServer>([unit](qelta::sim::Stream& s) { unit->serve(s); }, 3196);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "ports 3195/3196 are taken on this machine";
  }
  int32_t channel = 0;
  ASSERT_EQ(ksZWLOpenSocket(&channel, "127.0.0.1", 0, kTimeout), QELTA_OK);
  EXPECT_EQ(ksZWLCloseSocket(channel), QELTA_OK);
  ASSERT_EQ(ksZWLOpenSocket(&channel, "127.0.0.1", 1, kTimeout), QELTA_OK);
  EXPECT_EQ(ksZWLCloseSocket(channel), QELTA_OK);
  // One connection on each server shows that selectors 0 and 1 lead to two different ports.
  EXPECT_EQ(first->connections_served(), 1);
  EXPECT_EQ(second->connections_served(), 1);

  // Nothing listens on the port named itself: refused, and the channel is not written.
  const uint16_t free_port = first->port() == 3195 ? 3197 : 3197;
  channel = -7;
  EXPECT_NE(ksZWLOpenSocket(&channel, "127.0.0.1", free_port, 500), QELTA_OK);
  EXPECT_EQ(channel, -7);
}

}  // namespace
