// KAC67 controllers, JXT and WVK units through the exports against the simulated controller's
// personalities over loopback TCP.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/kac/variants.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::TcpServer;
using qelta::sim::kac::KacController;
using Bytes = std::vector<uint8_t>;
namespace sim = qelta::sim::kac;

constexpr uint32_t kTimeout = 300;

std::string text(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

class VariantSession : public ::testing::Test {
 protected:
  explicit VariantSession(const char* model) : device(9, {0, 0, 0}, model) {}
  void SetUp() override {
    kacSetAgentCode(0, nullptr, 0, 0, 0);
    ASSERT_EQ(kacOpenChannel("127.0.0.1", server.port(), &channel), QELTA_OK);
  }
  void TearDown() override { kacCloseChannel(channel); }
  void* handle() const { return reinterpret_cast<void*>(static_cast<intptr_t>(channel)); }

  KacController device;
  TcpServer server{device.session()};
  int32_t channel = 0;
};

class Kac67Session : public VariantSession {
 protected:
  Kac67Session() : VariantSession("kac67") {}
};
class JxtSession : public VariantSession {
 protected:
  JxtSession() : VariantSession("jxt") {}
};
class WvkSession : public VariantSession {
 protected:
  WvkSession() : VariantSession("wvk") {}
};

TEST_F(Kac67Session, VersionClockAndMemory) {
  char version[20] = {};
  ASSERT_EQ(kac67GetVersion(9, version, channel, kTimeout), QELTA_OK);
  EXPECT_STREQ(version, "LOV-420PE V01.2A");

  ASSERT_EQ(kac67SetDateTime(9, "201304055", "060708", channel, kTimeout), QELTA_OK);
  char date[10] = {}, time[7] = {};
  ASSERT_EQ(kacDlmGetDateTime(9, date, time, channel, kTimeout), QELTA_OK);  // the same export
  EXPECT_STREQ(date, "201304055");
  EXPECT_STREQ(time, "060708");

  // Memory: a 40-byte write travels with count 0; reading 40 bytes asks for more than the
  // controller serves in one read, so the counts differ.
  std::vector<uint8_t> forty(40);
  for (size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(kac67SetEEData(9, forty.data(), 2, 0x0100, 40, channel, kTimeout), QELTA_OK);
  uint8_t back[64] = {};
  int32_t length = 0;
  ASSERT_EQ(kac67GetEEData(9, back, &length, 2, 0x0104, 8, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Bytes(back, back + 8), Bytes(forty.begin() + 4, forty.begin() + 12));
  length = 0;
  EXPECT_EQ(kac67GetEEData(9, back, &length, 2, 0x0100, 80, channel, kTimeout), QELTA_ERR_NO_RECORDS);

  // A model code written into area 1 shows in the version; one not in the table is refused.
  const uint8_t model[] = {0x04};
  ASSERT_EQ(kac67SetEEData(9, model, 1, 0x0000, 1, channel, kTimeout), QELTA_OK);
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(kac67GetVersion(9, version, channel, kTimeout), QELTA_ERR_UNKNOWN_MODEL);
  EXPECT_EQ(version[0], 'x');

  int32_t p[5] = {};
  ASSERT_EQ(kac67GetReadCardParameter(9, &p[0], &p[1], &p[2], &p[3], &p[4], channel, kTimeout), QELTA_OK);
  EXPECT_EQ((std::array<int32_t, 5>{p[0], p[1], p[2], p[3], p[4]}),
            (std::array<int32_t, 5>{0x11, 0x44, 0x0A, 0x07, 0x33}));
}

TEST_F(Kac67Session, CardsRelaysAndSensor) {
  const uint8_t card[] = {0xC1, 0xC2, 0xC3, 0xC4};
  ASSERT_EQ(kac67AddCard(9, card, 4, "1234", 4, 0, 0, channel, kTimeout), QELTA_OK);
  ASSERT_EQ(sim::kac67_cards(device).size(), 1u);
  EXPECT_EQ(sim::kac67_cards(device)[0],
            (Bytes{0xFF, 0xC1, 0xC2, 0xC3, 0xC4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0xD2}));
  ASSERT_EQ(kac67DelCard(9, card, 4, channel, kTimeout), QELTA_OK);
  EXPECT_TRUE(sim::kac67_cards(device).empty());
  EXPECT_EQ(kac67DelCard(9, card, 4, channel, kTimeout), QELTA_ERR_DEVICE_ERROR);  // not held
  ASSERT_EQ(kac67AddCard(9, card, 4, "", 0, 0, 0, channel, kTimeout), QELTA_OK);
  ASSERT_EQ(kac67DelAllCard(9, channel, kTimeout), QELTA_OK);
  EXPECT_TRUE(sim::kac67_cards(device).empty());

  struct Case {
    int32_t kind;
    Bytes stored;  // the command and its data, as the controller took them
  } cases[] = {{0, {0x15, 0x00, 0x05}}, {1, {0x14, 0x05}}, {2, {0x17, 0x05}}};
  for (const Case& c : cases) {
    ASSERT_EQ(kac67RelayAction(9, c.kind, 5, channel, kTimeout), QELTA_OK);
    EXPECT_EQ(device.extra["kac67_relay"], c.stored);
  }
  const size_t requests = device.requests().size();
  EXPECT_EQ(kac67RelayAction(9, 7, 5, channel, kTimeout), QELTA_ERR_STATUS_3);
  EXPECT_EQ(device.requests().size(), requests);

  ASSERT_EQ(kac67SetDoorRelayMode(9, 0x03, 0x09, handle(), kTimeout), QELTA_OK);
  int32_t mode = 0;
  ASSERT_EQ(kac67GetDoorRelayMode(9, &mode, handle(), kTimeout), QELTA_OK);
  EXPECT_EQ(mode, 0x03);
  int32_t word = 0;
  ASSERT_EQ(kac67GetSensor(9, &word, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(word, 0x1234);
}

TEST_F(Kac67Session, PollTakesTheEventsOnce) {
  device.push_event(sim::kac67_short_event(0x1234));
  device.push_event(sim::kac67_card_event(5, {0x13, 0x04, 0x05, 0x06, 0x07, 0x08}, {0xAA, 0xBB}));
  std::array<Kac67PollRecord, 255> records{};
  int32_t count = -1;
  ASSERT_EQ(kac67Polling(0x109, 0x20, records.data(), &count, channel, kTimeout, 0), QELTA_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(text(records[0].code, 5), "1234");
  EXPECT_EQ(text(records[0].date_time, 20), "");
  EXPECT_EQ(text(records[1].code, 5), "0011");
  EXPECT_EQ(text(records[1].date_time, 20), "2013/04/05 06:07:08");
  EXPECT_EQ(Bytes(records[1].card, records[1].card + 3), (Bytes{0xAA, 0xBB, 0x00}));
  EXPECT_EQ(text(records[1].address, 10), "0009");  // the address argument, low 8 bits
  EXPECT_EQ(text(records[1].address_again, 10), "0009");
  EXPECT_EQ(device.pending_events(), 0u);
  EXPECT_EQ(kac67Polling(9, 0x20, records.data(), &count, channel, kTimeout, 0), QELTA_ERR_NO_RECORDS);
}

TEST_F(JxtSession, ReadsRelayCardsAndPoll) {
  uint8_t a = 0, b = 0;
  ASSERT_EQ(ksJXTReadIO(channel, 9, &a, &b, 0, kTimeout), QELTA_OK);
  EXPECT_EQ(a, 0xA1);
  EXPECT_EQ(b, 0xB2);
  uint8_t out[262] = {};
  int32_t length = 0;
  ASSERT_EQ(ksJXTReadParamenter(channel, 9, out, &length, 0, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  uint8_t state = 0, power[10] = {};
  ASSERT_EQ(ksJXTReadPower(channel, 9, &state, power, 0, kTimeout), QELTA_OK);
  EXPECT_EQ(state, 0x07);
  EXPECT_EQ(Bytes(power, power + 10), (Bytes{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}));
  ASSERT_EQ(ksJXTSetRelay(channel, 9, 0x02, 0x01, kTimeout), QELTA_OK);
  EXPECT_EQ(device.extra["jxt_relay"], (Bytes{0x02, 0x01}));

  const uint8_t card[] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_EQ(ksJXTAddCard(channel, 9, card, 4, 1, 0, 0, 0, 0, 0, 0, kTimeout), QELTA_OK);
  ASSERT_EQ(ksJXTAddCard(channel, 9, card, 4, 1, 1, 13, 12, 31, 23, 59, kTimeout), QELTA_OK);
  const auto cards = sim::jxt_cards(device);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0], (Bytes{0x11, 0x22, 0x33, 0x44, 0x09, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(cards[1].begin() + 5, cards[1].begin() + 9), (Bytes{0x03, 0xDC, 0xFD, 0xFB}));

  device.push_event(sim::jxt_event(0xA5, 0x356287BB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  device.push_event(sim::jxt_event(0x5A, 0x356287BA, {}));
  std::array<JxtPollRecord, 255> records{};
  int32_t count = -1;
  ASSERT_EQ(ksJXTPolling(channel, 9, 0x20, records.data(), &count, 0, kTimeout), QELTA_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(text(records[0].event, 5), "A5");
  EXPECT_EQ(text(records[0].date_time, 20), "2013/05/17 08:30:59");
  EXPECT_EQ(records[0].data[9], 10);
  EXPECT_EQ(text(records[0].address, 10), "0009");
  EXPECT_EQ(text(records[1].event, 5), "5A");
  EXPECT_EQ(text(records[1].unused, 10), "");
}

TEST_F(WvkSession, CardAndCodeRecords) {
  device.push_event(sim::wvk_card_event(4, 0x01, 0x356287BB, {0x12, 0x3F}, {1, 2, 3, 4, 5, 6}));
  device.push_event(sim::wvk_code_event(1, 0x356287BA, 0xAB, 0xCD));
  std::array<WvkPollRecord, 255> records{};
  int32_t count = -1, extra = -1;
  ASSERT_EQ(wvkPolling(9, 0x20, records.data(), &count, channel, kTimeout, 1, &extra), QELTA_OK);
  EXPECT_EQ(extra, 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(text(records[0].code, 5), "0001");
  EXPECT_EQ(text(records[0].date_time, 20), "20130517083059");
  EXPECT_EQ(text(records[0].card, 20), "123");
  EXPECT_EQ(text(records[0].address, 10), "0009");
  EXPECT_EQ(text(records[0].door, 10), "0004");
  EXPECT_EQ(text(records[0].pairs[1], 10), "0304");
  EXPECT_EQ(text(records[1].code, 5), "ABCD");
  EXPECT_EQ(text(records[1].card, 20), "");
  EXPECT_EQ(text(records[1].pairs[0], 10), "");
  EXPECT_EQ(wvkPolling(9, 0x20, records.data(), &count, channel, kTimeout, 1, &extra), QELTA_ERR_NO_RECORDS);
}

TEST(KacModels, UnknownModelIsRefused) {
  EXPECT_TRUE(KacController::has_model("kac67"));
  EXPECT_FALSE(KacController::has_model("kac68"));
  EXPECT_THROW(KacController(1, {0, 0, 0}, "kac68"), std::invalid_argument);
}

}  // namespace
