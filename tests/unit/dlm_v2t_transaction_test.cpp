// The V2T exchange and commands against a scripted port on the virtual clock: what goes on the
// wire, the pause and read schedule, the deciphered reply and each command's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dlm/v2t/camellia.h"
#include "dlm/v2t/derivation.h"
#include "dlm/v2t/session_key.h"
#include "qelta.h"
#include "support/scripted.h"
#include "support/small_stack.h"

namespace qelta::dlm::v2t {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

constexpr uint32_t kTimeoutMs = 500;

Key default_key() {
  const Bytes seed(kSeedBlockSize, kDefaultDerivation.seed_value);
  return derive_key(seed.data(), kDefaultDerivation.permutation);
}

// What the reader does to its replies: zero-filled to whole blocks, enciphered with `key`.
Bytes enciphered(const Bytes& plain, const Key& key = default_key()) {
  Bytes out = plain;
  out.resize((plain.size() + 15) / 16 * 16, 0x00);
  CamelliaEcb::make(key)->encipher(out.data(), out.data(), out.size() / 16);
  return out;
}

Bytes deciphered(const Bytes& wire, const Key& key = default_key()) {
  Bytes out = wire;
  CamelliaEcb::make(key)->decipher(out.data(), out.data(), out.size() / 16);
  return out;
}

// The first `n` plain bytes of an enciphered request.
std::string plain_head(const Bytes& wire, size_t n) {
  const Bytes plain = deciphered(wire);
  return to_hex(Bytes(plain.begin(), plain.begin() + static_cast<long>(n)));
}

const Bytes kAcknowledgement = {0x00, 0x00, 0x00};

int32_t id(const ScriptedChannel& ch) { return static_cast<int32_t>(ch.id()); }

// Every test starts from a session under the default settings, started over a scripted channel.
class V2T : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedChannel ch;
    ch.reply(enciphered(kAcknowledgement));
    ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(id(ch), 0, 0, kTimeoutMs), QELTA_OK);
  }
  void TearDown() override {
    qeltaSetV2TDerivation(kDefaultDerivation.seed_value, kDefaultDerivation.permutation.data());
  }
};

TEST(V2TWithoutSession, EveryExchangeIsRefusedUntouched) {
  end_session();
  ScriptedChannel ch;
  ch.reply(Bytes(16, 0x00));
  uint8_t reply[64];
  std::fill(std::begin(reply), std::end(reply), 0xEE);
  int32_t length = 33;
  const uint8_t data[] = {1, 2, 3};
  for (int32_t selector : {0, 99})
    EXPECT_EQ(dlmV2THWWriteCommand(id(ch), selector, 0x10, data, 3, reply, &length, kTimeoutMs), QELTA_ERR_V2T_NO_KEY);
  char text[256] = {'x'};
  uint8_t templ[536] = {0xEE};
  EXPECT_EQ(dlmV2TFingerVeinBeep(id(ch), 0, 3, kTimeoutMs), QELTA_ERR_V2T_NO_KEY);
  EXPECT_EQ(dlmV2TFingerVeinVersion(id(ch), 0, text, kTimeoutMs), QELTA_ERR_V2T_NO_KEY);
  EXPECT_EQ(dlmV2TFingerVeinGetTemplate(id(ch), 0, templ, kTimeoutMs), QELTA_ERR_V2T_NO_KEY);
  EXPECT_EQ(ch.trace(), "");  // not even the clear
  EXPECT_EQ(length, 33);
  EXPECT_EQ(reply[0], 0xEE);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(templ[0], 0xEE);
}

TEST_F(V2T, StartSendsTheSeedBlockPlainAndDerivesTheKeyFirst) {
  end_session();
  ScriptedChannel ch;
  ch.reply(enciphered(kAcknowledgement));
  ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(id(ch), 7, 8, 0), QELTA_OK);
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 515; sleep 200; read 16/10");
  Bytes expected = {0x1F, 0x02, 0x00};
  expected.resize(515, 0xDE);
  EXPECT_EQ(ch.writes()[0], expected);

  // A start that the reader answers with data is refused; the new key is in force all the same.
  ch.reply(enciphered({0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(dlmV2TFingerVeinStartEncrypt(id(ch), 0, 0, kTimeoutMs), QELTA_ERR_SHORT_REPLY);
  ch.reply(enciphered({0x01, 0x00, 0x01, 0x09}));
  EXPECT_EQ(dlmV2TFingerVeinStartEncrypt(id(ch), 0, 0, kTimeoutMs), 9);
  EXPECT_NE(session_schedule(), nullptr);
}

TEST_F(V2T, RequestsAreEncipheredUnderTheSessionKey) {
  ScriptedChannel ch;
  ch.reply(enciphered(kAcknowledgement));
  ASSERT_EQ(dlmV2TFingerVeinBeep(id(ch), 0, 0x103, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 16; sleep 200; read 16/500");
  // Beep 3: 10 00 03 02 00 03 and ten zero bytes, enciphered with the default key.
  EXPECT_EQ(to_hex(ch.writes()[0]), "30 11 DA 1A B0 69 50 65 85 FD D8 5A B1 EA DF A8");

  ch.reply(enciphered(kAcknowledgement));
  ASSERT_EQ(dlmV2TFingerVeinLed(id(ch), 1, 7, 2, 5, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(to_hex(ch.writes()[1]), "32 45 FD 8E C5 90 4F 50 D3 D7 30 B7 D3 B8 06 DD");
  ch.reply(enciphered(kAcknowledgement));
  ASSERT_EQ(dlmV2TFingerVeinLed(id(ch), 1, 7, 0x101, 5, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(plain_head(ch.writes()[2], 6), "11 00 02 07 01 00");
  ch.reply(enciphered(kAcknowledgement));
  ASSERT_EQ(dlmV2TFingerVeinChangeBank(id(ch), 1, 0x10203, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(plain_head(ch.writes()[3], 6), "1C 00 02 02 03 00");

  // Selector 99: the plain bytes alone; the reply is deciphered all the same.
  ch.reply(enciphered(kAcknowledgement));
  ASSERT_EQ(dlmV2TFingerVeinBeep(id(ch), 99, 3, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(to_hex(ch.writes()[4]), "10 00 03 02 00 03");
}

TEST_F(V2T, ReplyIsDecipheredIntoTheCallersBufferAndNoFurther) {
  ScriptedChannel ch;
  const Bytes plain = hex_bytes("00 00 0F 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51");
  const Bytes wire = enciphered(plain);  // 32 bytes
  // Capacity 20: the second block comes in part, and only its received part is stored.
  ch.reply(wire);
  Bytes reply(40, 0xEE);
  int32_t length = 20;
  ASSERT_EQ(dlmV2THWWriteCommand(id(ch), 0, 0x14, nullptr, 0, reply.data(), &length, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(length, 20);
  // Every byte of the buffer: the first block deciphered; the 4 bytes that came of the second,
  // completed with zero bytes and deciphered (tests/unit/dlm_v2t_vectors.py), not left
  // enciphered; the read's terminating zero; nothing beyond it.
  Bytes expected = hex_bytes("00 00 0F 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D A3 71 FE 04 00");
  expected.resize(40, 0xEE);
  EXPECT_EQ(to_hex(reply), to_hex(expected));
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 16; sleep 200; read 20/500");
}

TEST_F(V2T, ReadsFillTheCapacityWithinThreeRereads) {
  struct Case {
    const char* name;
    std::vector<size_t> cuts;
    int32_t received;
    const char* reads;
  };
  const Case cases[] = {
      // The reply's length field is not consulted: a reply short of the capacity waits once more.
      {"one piece", {}, 32, "read 48/500; sleep 100; read 16/500"},
      {"four pieces",
       {8, 16, 24},
       32,
       "read 48/500; sleep 100; read 40/500; sleep 100; read 32/500; sleep 100; read 24/500"},
      {"five pieces",
       {8, 16, 24, 28},
       28,
       "read 48/500; sleep 100; read 40/500; sleep 100; read 32/500; sleep 100; read 24/500"},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    const Bytes plain = hex_bytes("00 00 10 56 32 54 2D 46 56 20 31 2E 30 32 20 32 30 32 36 00");
    ch.reply_in_pieces(enciphered(plain), c.cuts);
    Bytes reply(49, 0xEE);
    int32_t length = 48;
    const int32_t status = dlmV2THWWriteCommand(id(ch), 0, 0x14, nullptr, 0, reply.data(), &length, kTimeoutMs);
    EXPECT_EQ(length, c.received) << c.name;
    EXPECT_EQ(ch.trace(), std::string("clear; sleep 10; write 16; sleep 200; ") + c.reads) << c.name;
    EXPECT_EQ(status, QELTA_OK) << c.name;  // the first block holds the result
  }
}

TEST_F(V2T, ResultsAndTransportCodes) {
  struct Case {
    const char* name;
    Bytes wire;
    int32_t status;
    int32_t length;  // -1: left alone
  };
  const Case cases[] = {
      {"error number", enciphered({0x01, 0x00, 0x01, 0x07}), 7, 16},
      {"error number 0", enciphered({0x01, 0x00, 0x01, 0x00}), QELTA_ERR_DEVICE_ERROR, 16},
      {"unlisted result", enciphered({0x05, 0x00, 0x00}), QELTA_ERR_TRANSFER, 16},
      {"short", Bytes(15, 0x00), QELTA_ERR_NO_DATA, 15},
      {"silent", {}, QELTA_ERR_TIMEOUT, -1},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    if (!c.wire.empty()) ch.reply(c.wire);
    uint8_t reply[17];
    int32_t length = 16;
    const uint8_t data[] = {0x02, 0x00, 0x01};
    EXPECT_EQ(dlmV2THWWriteCommand(id(ch), 0, 0x10, data, 3, reply, &length, kTimeoutMs), c.status) << c.name;
    EXPECT_EQ(length, c.length < 0 ? 16 : c.length) << c.name;
  }

  ScriptedChannel ch;
  uint8_t reply[17];
  int32_t length = 16;
  const Bytes too_many(638, 0x01);
  EXPECT_EQ(dlmV2THWWriteCommand(id(ch), 0, 0x10, too_many.data(), 638, reply, &length, 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(dlmV2THWWriteCommand(id(ch), 0, 0x10, nullptr, 4, reply, &length, 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "");
  // The whole work area still goes: 637 bytes of data are 640 enciphered.
  ch.reply(enciphered(kAcknowledgement));
  EXPECT_EQ(dlmV2THWWriteCommand(id(ch), 0, 0x10, too_many.data(), 637, reply, &length, 100), QELTA_OK);
  EXPECT_EQ(ch.writes()[0].size(), 640u);
}

TEST_F(V2T, VersionTakesTheAnnouncedTextFromWhatArrived) {
  ScriptedChannel ch;
  const Bytes plain = hex_bytes("00 00 10 56 32 54 2D 46 56 20 31 2E 30 32 20 32 30 32 36");
  ch.reply(enciphered(plain));
  char text[256];
  std::fill(std::begin(text), std::end(text), 'x');
  ASSERT_EQ(dlmV2TFingerVeinVersion(id(ch), 0, text, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(std::string(text, 17), "V2T-FV 1.02 2026x");
  EXPECT_EQ(plain_head(ch.writes()[0], 4), "14 00 01 00");

  // A text longer than the reply: nothing copied.
  std::fill(std::begin(text), std::end(text), 'x');
  ch.reply(enciphered(hex_bytes("00 00 FF 41 42 43")));
  EXPECT_EQ(dlmV2TFingerVeinVersion(id(ch), 0, text, kTimeoutMs), QELTA_ERR_NO_DATA);
  EXPECT_EQ(text[0], 'x');
}

TEST_F(V2T, TemplateReplyIsCheckedBeforeItIsCopied) {
  Bytes plain = {0x00, 0x02, 0x1D, 0x00};
  for (int i = 0; i < 536; ++i) plain.push_back(static_cast<uint8_t>(i * 5 + 1));
  plain.resize(544, 0x00);
  struct Case {
    const char* name;
    Bytes wire;
    std::vector<size_t> cuts;
    int32_t status;
  };
  Bytes wrong_length = plain;
  wrong_length[2] = 0x1C;
  Bytes wrong_byte = plain;
  wrong_byte[3] = 0x01;
  const Case cases[] = {
      {"whole", enciphered(plain), {}, QELTA_OK},
      {"in four pieces", enciphered(plain), {100, 300, 500}, QELTA_OK},
      {"wrong length field", enciphered(wrong_length), {}, QELTA_ERR_SHORT_REPLY},
      {"wrong first byte", enciphered(wrong_byte), {}, QELTA_ERR_SHORT_REPLY},
      // Five pieces: the fifth comes after the third re-read.
      {"cut short", enciphered(plain), {100, 200, 300, 400}, QELTA_ERR_NO_DATA},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply_in_pieces(c.wire, c.cuts);
    uint8_t templ[537];
    std::fill(std::begin(templ), std::end(templ), 0xEE);
    EXPECT_EQ(dlmV2TFingerVeinGetTemplate(id(ch), 0, templ, kTimeoutMs), c.status) << c.name;
    // The whole buffer: the 536 template bytes and nothing past them, or nothing at all.
    Bytes expected(537, 0xEE);
    if (c.status == QELTA_OK) std::copy(plain.begin() + 4, plain.begin() + 540, expected.begin());
    EXPECT_EQ(Bytes(templ, templ + 537), expected) << c.name;
  }
}

TEST_F(V2T, ACommandRepliedWithDataIsRefused) {
  ScriptedChannel ch;
  ch.reply(enciphered({0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(dlmV2TFingerVeinBeep(id(ch), 0, 1, kTimeoutMs), QELTA_ERR_SHORT_REPLY);
  ch.reply(enciphered({0x00, 0x01, 0x00}));
  EXPECT_EQ(dlmV2TFingerVeinChangeBank(id(ch), 0, 1, kTimeoutMs), QELTA_ERR_SHORT_REPLY);
  ch.reply(enciphered({0x00, 0x00, 0x00}));
  EXPECT_EQ(dlmV2TFingerVeinLed(id(ch), 0, 1, 1, 0, kTimeoutMs), QELTA_OK);
}

TEST_F(V2T, NewSettingsTakeEffectAtTheNextStart) {
  const Permutation second{1, 5, 6, 8, 3, 11, 9, 2, 0, 7, 4, 10};
  const Key second_key = [&] {
    const Bytes seed(kSeedBlockSize, 0xE9);
    return derive_key(seed.data(), second);
  }();
  ASSERT_EQ(qeltaSetV2TDerivation(0xE9, second.data()), QELTA_OK);

  ScriptedChannel ch;
  ch.reply(enciphered(kAcknowledgement));  // still the default key
  ASSERT_EQ(dlmV2TFingerVeinBeep(id(ch), 0, 3, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(to_hex(ch.writes()[0]), "30 11 DA 1A B0 69 50 65 85 FD D8 5A B1 EA DF A8");

  ch.reply(enciphered(kAcknowledgement, second_key));
  ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(id(ch), 0, 0, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(ch.writes()[1][3], 0xE9);
  ch.reply(enciphered(kAcknowledgement, second_key));
  ASSERT_EQ(dlmV2TFingerVeinBeep(id(ch), 0, 3, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(to_hex(ch.writes()[2]), "34 25 88 F5 F6 6A F1 BE 39 9C 1F D4 FC 84 36 D8");
}

TEST_F(V2T, AnExchangeKeepsTheKeyItStartedWith) {
  // A start on another thread replaces the schedule as a whole; the one an exchange holds stays
  // whole and in use until it lets it go.
  const auto held = session_schedule();
  const Permutation second{1, 5, 6, 8, 3, 11, 9, 2, 0, 7, 4, 10};
  const Bytes seed(kSeedBlockSize, 0xE9);
  std::thread starter([&] { EXPECT_EQ(core::code(start_session(seed.data(), second)), 0); });
  starter.join();
  ASSERT_NE(session_schedule(), held);
  Bytes block(16, 0x42), with_default(16, 0x42);
  ASSERT_TRUE(held->encipher(block.data(), block.data(), 1));
  CamelliaEcb::make(default_key())->encipher(with_default.data(), with_default.data(), 1);
  EXPECT_EQ(block, with_default);
}

TEST_F(V2T, StartsOnOneThreadNeverMixKeysOnAnother) {
  // Threads encipher a block with the schedule in force while another thread keeps starting
  // sessions under two settings: each block comes out under one whole key, old or new.
  const Permutation second{1, 5, 6, 8, 3, 11, 9, 2, 0, 7, 4, 10};
  const Bytes seed_a(kSeedBlockSize, kDefaultDerivation.seed_value), seed_b(kSeedBlockSize, 0xE9);
  const Bytes plain(32, 0x42);
  const auto under = [&](const Bytes& seed, const Permutation& p) {
    Bytes out = plain;
    CamelliaEcb::make(derive_key(seed.data(), p))->encipher(out.data(), out.data(), 2);
    return out;
  };
  const Bytes with_a = under(seed_a, kDefaultDerivation.permutation), with_b = under(seed_b, second);
  std::atomic<int> mixed{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t)
    users.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        Bytes block = plain;
        session_schedule()->encipher(block.data(), block.data(), 2);
        if (block != with_a && block != with_b) ++mixed;
      }
    });
  for (int i = 0; i < 200; ++i)
    start_session(i % 2 ? seed_b.data() : seed_a.data(), i % 2 ? second : kDefaultDerivation.permutation);
  for (auto& u : users) u.join();
  EXPECT_EQ(mixed.load(), 0);
}

TEST_F(V2T, TemplateRunsInA64KiBThread) {
  ScriptedChannel ch;
  int32_t result = -1;
  test::run_on_small_stack([&] {
    uint8_t templ[536];
    result = dlmV2TFingerVeinGetTemplate(id(ch), 0, templ, 100);
  });
  EXPECT_EQ(result, QELTA_ERR_TIMEOUT);
}

}  // namespace
}  // namespace qelta::dlm::v2t
