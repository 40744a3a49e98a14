// KAC sessions through the exports against the simulated controller, over loopback TCP and a
// pseudo-terminal. Each transaction costs its real 110 ms of pauses, so the sessions are few.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::PtyLink;
using qelta::sim::TcpServer;
using qelta::sim::kac::Event;
using qelta::sim::kac::Fault;
using qelta::sim::kac::KacController;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTimeout = 300;
const std::array<uint8_t, 3> kDeviceCode = {0xA1, 0xB2, 0xC3};

std::string text(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Agent codes set with kacSetAgentCode are process-wide, so both SetUp and TearDown clear them. A
// code left behind by one test would let a write through in another that expects a refusal.
class KacSession : public ::testing::Test {
 protected:
  void SetUp() override {
    kacSetAgentCode(0, nullptr, 0, 0, 0);
    ASSERT_EQ(kacOpenChannel("127.0.0.1", server.port(), &channel), QELTA_OK);
  }
  void TearDown() override {
    kacCloseChannel(channel);
    kacSetAgentCode(0, nullptr, 0, 0, 0);
  }

  // Declared before server, which is built from device.session(): members are constructed in this
  // order and destroyed in reverse, so the controller outlives its server.
  KacController device{7, kDeviceCode};
  TcpServer server{device.session()};
  int32_t channel = 0;
  std::array<uint8_t, 300> reply{};
  int32_t length = 0;
};

TEST_F(KacSession, AgentCodeClockRestartAndEvents) {
  // The host learns the controller's agent code without knowing it.
  uint8_t code[3] = {};
  int32_t count = 0;
  ASSERT_EQ(kacGetAgentCode(7, code, &count, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Bytes(code, code + 3), Bytes(kDeviceCode.begin(), kDeviceCode.end()));

  // Without it a write is refused; with it the write goes through, scrambled on the wire.
  const uint8_t clock[7] = {0x26, 0x12, 0x23, 0x03, 0x07, 0x45, 0x00};
  EXPECT_EQ(kacHWWriteCommand(7, 0x01, clock, 7, reply.data(), &length, channel, kTimeout), QELTA_ERR_DEVICE_ERROR);
  ASSERT_EQ(kacSetAgentCode(0, code, 3, 0, 0), QELTA_OK);
  length = 0;
  ASSERT_EQ(kacHWWriteCommand(7, 0x01, clock, 7, reply.data(), &length, channel, kTimeout), QELTA_OK);
  const Bytes sent = device.raw_requests().back();
  EXPECT_NE(Bytes(sent.begin() + 3, sent.begin() + 6), Bytes(kDeviceCode.begin(), kDeviceCode.end()));
  EXPECT_EQ(device.requests().back().agent, kDeviceCode);

  uint8_t data[260];
  count = 0;
  ASSERT_EQ(kacHWReadCommandEX(7, 0x01, nullptr, 0, data, &count, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(Bytes(data, data + count), Bytes(clock, clock + 7));

  EXPECT_EQ(kacRestart(7, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(device.restarts(), 1);

  device.push_event({0xA2, 0x01, 0x356287BB, {0, 0, 0, 0, 0, 0xBC, 0x61, 0x4E, 0, 0}});
  device.push_event({0x08, 0x20, 0x356287BA, {0x11, 0x22}});
  std::array<KacPollRecord, 255> records{};
  int32_t record_count = 0;
  ASSERT_EQ(kacPolling(7, 0x00, records.data(), &record_count, channel, kTimeout, 0x01), QELTA_OK);
  ASSERT_EQ(record_count, 2);
  EXPECT_EQ(text(records[0].card, 20), "00000000000012345678");
  EXPECT_EQ(text(records[0].door, 10), "0002");
  EXPECT_EQ(text(records[0].address, 10), "0007");
  EXPECT_EQ(text(records[1].head, 2), "11");
  EXPECT_EQ(text(records[1].event, 2), "22");
  EXPECT_EQ(text(records[1].date_time, 19), "2013/05/17 08:30:58");
  EXPECT_EQ(device.pending_events(), 0u);
  EXPECT_EQ(kacPolling(7, 0x00, records.data(), &record_count, channel, kTimeout, 0x01), QELTA_ERR_NO_RECORDS);
}

TEST_F(KacSession, MisbehavingController) {
  kacSetAgentCode(0, kDeviceCode.data(), 3, 0, 0);
  Fault status3;
  status3.status = 0x03;
  device.add_fault(status3);
  EXPECT_EQ(kacHWReadCommand(7, 0x01, nullptr, 0, reply.data(), &length, channel, kTimeout), QELTA_ERR_STATUS_3);

  Fault pieces;
  pieces.cuts = {5, 12};
  pieces.gap_ms = 30;
  device.add_fault(pieces);
  length = 0;
  EXPECT_EQ(kacHWReadCommand(7, 0x01, nullptr, 0, reply.data(), &length, channel, 20), QELTA_OK);
  EXPECT_EQ(length, 21);

  Fault crc;
  crc.bad_check = true;
  device.add_fault(crc);
  length = 0;
  EXPECT_EQ(kacHWReadCommand(7, 0x01, nullptr, 0, reply.data(), &length, channel, 10), QELTA_ERR_CRC);

  Fault silent;
  silent.silent = true;
  device.add_fault(silent);
  EXPECT_EQ(kacHWReadCommand(7, 0x01, nullptr, 0, reply.data(), &length, channel, 50), QELTA_ERR_TIMEOUT);
}

// The controller judges the agent code of the frames that carry one (read, write, RQF): a host
// without the code is refused there, and the refusal reads as one. Dumps, restarts and the
// read/write transaction carry no code and are served whatever the controller's code is.
TEST_F(KacSession, FramesWithoutAnAgentCodeAreServedWhateverTheControllersCode) {
  char date[32] = {}, clock[32] = {};
  EXPECT_EQ(kacGetDateTime(7, date, clock, channel, kTimeout), QELTA_ERR_DEVICE_ERROR);
  const std::string m5 = ::testing::TempDir() + "qelta_agent_m5_" + std::to_string(::getpid());
  const std::string legal = ::testing::TempDir() + "qelta_agent_legal_" + std::to_string(::getpid());
  EXPECT_EQ(kacM5DumpFile(7, channel, m5.c_str(), 0, kTimeout), QELTA_OK);
  EXPECT_EQ(kacDumpLegalCard(7, channel, legal.c_str(), 0, kTimeout), QELTA_OK);
  std::ifstream dumped(m5, std::ios::binary | std::ios::ate);
  EXPECT_EQ(dumped.tellg(), 60);  // the three sample M5 records
  std::remove(m5.c_str());
  std::remove(legal.c_str());
  EXPECT_EQ(kacRestart(7, channel, kTimeout), QELTA_OK);

  kacSetAgentCode(0, kDeviceCode.data(), 3, 0, 0);
  EXPECT_EQ(kacGetDateTime(7, date, clock, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(kacM5DumpFile(7, channel, m5.c_str(), 0, kTimeout), QELTA_OK);
  std::remove(m5.c_str());
}

TEST_F(KacSession, RqfFindsItsReplyBehindStrayBytes) {
  kacSetAgentCode(0, kDeviceCode.data(), 3, 0, 0);
  Fault stray;
  stray.stray = {0x19, 0x00, 0xEE};
  stray.cuts = {6};
  stray.gap_ms = 20;
  device.add_fault(stray);
  length = 0;
  ASSERT_EQ(kacHWRWCommandRQF(0x30, 7, 0x01, nullptr, 0, reply.data(), &length, channel, 100), QELTA_OK);
  EXPECT_EQ(reply[0], 0x91);
  EXPECT_EQ(length, 21);
  EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 6), Bytes(kDeviceCode.begin(), kDeviceCode.end()));
  EXPECT_EQ(device.requests().back().frame_type, 0x30);
}

TEST_F(KacSession, LongFramesBothWays) {
  // A handler of the test's own: takes a long request, answers a long reply.
  size_t received = 0;
  device.on(0x16, [&received](KacController&, const qelta::sim::kac::Request& r) {
    received = r.data.size();
    return qelta::sim::kac::Reply{0, Bytes(299, 0x5A)};
  });
  kacSetAgentCode(0, kDeviceCode.data(), 3, 0, 0);
  const Bytes data(600, 0x11);
  std::array<uint8_t, 400> big{};
  int32_t capacity = 399;
  ASSERT_EQ(kacHWWriteCommand(7, 0x16, data.data(), 600, big.data(), &capacity, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(received, 600u);
  EXPECT_TRUE(device.requests().back().long_form);
  EXPECT_EQ(capacity, 315);
  EXPECT_EQ(big[9], 0x00);
  EXPECT_EQ(big[12], 0x16);
  EXPECT_EQ(big[13], 0x5A);
}

TEST(KacSerialSession, ProtocolTwoOverAPseudoTerminal) {
  KacController device{1};
  PtyLink link{device.session()};
  ASSERT_EQ(qeltaSetSerialPortPath(11, link.slave_path().c_str()), QELTA_OK);
  int32_t channel = 0;
  ASSERT_EQ(kacOpenChannel("COM11", 9600, &channel), QELTA_OK);
  ASSERT_EQ(kacSetProtocol(2, channel), QELTA_OK);
  std::array<uint8_t, 300> reply{};
  int32_t length = 0;
  EXPECT_EQ(kacHWReadCommand(1, 0x01, nullptr, 0, reply.data(), &length, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(reply[length - 1], 0x07);
  EXPECT_EQ(device.raw_requests().back().front(), 0x59);
  EXPECT_EQ(kacRestart(1, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(device.raw_requests().back().front(), 0x19);
  EXPECT_EQ(device.restarts(), 1);
  kacSetProtocol(0, channel);
  EXPECT_EQ(kacCloseChannel(channel), QELTA_OK);
}

}  // namespace
