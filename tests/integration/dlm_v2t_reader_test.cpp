// V2T sessions as a host runs them: the exports of libqelta.so against the simulated finger-vein
// reader over loopback TCP. The reader derives its key on its own from the seed block it gets;
// the keys and the request ciphertext expected here were computed apart from both
// (tests/unit/dlm_v2t_vectors.py).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/dlm/v2t/reader.h"
#include "sim/link/servers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qelta::sim::Fault;
using qelta::sim::v2t::BitPermutation;
using qelta::sim::v2t::Reader;

constexpr uint32_t kTimeoutMs = 300;
constexpr BitPermutation kSecondPermutation{1, 5, 6, 8, 3, 11, 9, 2, 0, 7, 4, 10};
const uint8_t kDefaultPermutation[12] = {1, 7, 4, 9, 5, 6, 10, 2, 11, 0, 8, 3};

std::string hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += pair;
  }
  return out;
}
template <class Container>
std::string hex(const Container& c) {
  return hex(c.data(), c.size());
}

class V2TSession : public ::testing::Test {
 protected:
  explicit V2TSession(const BitPermutation& permutation = qelta::sim::v2t::kFactoryPermutation)
      : reader_(permutation), server_(reader_.session()) {}
  void SetUp() override { ASSERT_EQ(dlmOpenChannel(&channel_, "127.0.0.1", server_.port()), QELTA_OK); }
  void TearDown() override {
    dlmCloseChannel(channel_);
    qeltaSetV2TDerivation(0xDE, kDefaultPermutation);
  }

  Reader reader_;
  qelta::sim::TcpServer server_;
  int32_t channel_ = 0;
};

TEST_F(V2TSession, TheReaderDerivesTheSameKeyAndAnswersEveryCommand) {
  ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(channel_, 0, 0, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(hex(reader_.key()), "CC CC 33 33 CC CC 33 33 32 32 04 04 32 32 04 04");
  ASSERT_EQ(reader_.requests().size(), 1u);
  EXPECT_FALSE(reader_.requests()[0].enciphered);
  EXPECT_EQ(reader_.raw_requests()[0].size(), 515u);

  ASSERT_EQ(dlmV2TFingerVeinBeep(channel_, 1, 3, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(hex(reader_.raw_requests()[1]), "30 11 DA 1A B0 69 50 65 85 FD D8 5A B1 EA DF A8");
  EXPECT_EQ(reader_.beeps(), (std::vector<uint8_t>{3}));
  ASSERT_EQ(dlmV2TFingerVeinBeep(channel_, 99, 4, kTimeoutMs), QELTA_OK);  // plain request
  EXPECT_EQ(hex(reader_.raw_requests()[2]), "10 00 03 02 00 04");
  EXPECT_EQ(reader_.beeps(), (std::vector<uint8_t>{3, 4}));

  ASSERT_EQ(dlmV2TFingerVeinLed(channel_, 1, 6, 2, 9, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.led(), (std::array<uint8_t, 3>{6, 2, 9}));
  ASSERT_EQ(dlmV2TFingerVeinLed(channel_, 1, 5, 1, 9, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.led(), (std::array<uint8_t, 3>{5, 1, 0}));

  char text[256] = {};
  ASSERT_EQ(dlmV2TFingerVeinVersion(channel_, 1, text, kTimeoutMs), QELTA_OK);
  EXPECT_STREQ(text, "V2T-FV 1.02 2026");

  ASSERT_EQ(dlmV2TFingerVeinChangeBank(channel_, 1, 4, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.bank(), 4);
  std::array<uint8_t, 536> templ{};
  ASSERT_EQ(dlmV2TFingerVeinGetTemplate(channel_, 1, templ.data(), kTimeoutMs), QELTA_OK);
  EXPECT_EQ(Bytes(templ.begin(), templ.end()), reader_.template_of(4));
  int plain = 0;
  for (const auto& r : reader_.requests()) plain += r.enciphered ? 0 : 1;
  EXPECT_EQ(plain, 2);  // the start and the beep with selector 99
}

TEST_F(V2TSession, ReaderErrorNumbersAreTheStatus) {
  ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(channel_, 0, 0, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(dlmV2TFingerVeinChangeBank(channel_, 0, 12, kTimeoutMs), 5);  // no such bank
  EXPECT_EQ(reader_.bank(), 0);
  uint8_t reply[277];
  int32_t length = 16;
  EXPECT_EQ(dlmV2THWWriteCommand(channel_, 0, 0x33, nullptr, 0, reply, &length, kTimeoutMs), 2);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(hex(reply, 4), "01 00 01 02");
  Fault refusal;
  refusal.status = 7;
  reader_.add_fault(refusal);
  std::array<uint8_t, 536> templ;
  templ.fill(0xEE);
  EXPECT_EQ(dlmV2TFingerVeinGetTemplate(channel_, 0, templ.data(), kTimeoutMs), 7);
  EXPECT_EQ(templ[0], 0xEE);
}

TEST_F(V2TSession, SplitDamagedShortAndMissingReplies) {
  ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(channel_, 0, 0, kTimeoutMs), QELTA_OK);

  // A template reply in three pieces comes together within the re-reads.
  Fault split;
  split.cuts = {5, 300};
  split.gap_ms = 250;  // longer than the pause after the request: the re-reads collect it
  reader_.add_fault(split);
  std::array<uint8_t, 536> templ{};
  ASSERT_EQ(dlmV2TFingerVeinGetTemplate(channel_, 0, templ.data(), kTimeoutMs), QELTA_OK);
  EXPECT_EQ(Bytes(templ.begin(), templ.end()), reader_.template_of(0));

  // Damaged ciphertext deciphers to another result: never a success, nothing written.
  Fault damaged;
  damaged.bad_check = true;
  reader_.add_fault(damaged);
  char text[256];
  std::fill(std::begin(text), std::end(text), 'x');
  const int32_t status = dlmV2TFingerVeinVersion(channel_, 0, text, kTimeoutMs);
  EXPECT_NE(status, QELTA_OK);
  EXPECT_EQ(text[0], 'x');

  // Silence: the first read's time-out.
  Fault silent;
  silent.silent = true;
  reader_.add_fault(silent);
  EXPECT_EQ(dlmV2TFingerVeinBeep(channel_, 0, 1, 50), QELTA_ERR_TIMEOUT);

  // A capacity below one block: too short to decipher.
  uint8_t reply[9];
  int32_t length = 8;
  const uint8_t data[] = {0x02, 0x00, 0x01};
  EXPECT_EQ(dlmV2THWWriteCommand(channel_, 0, 0x10, data, 3, reply, &length, kTimeoutMs), QELTA_ERR_NO_DATA);
  EXPECT_EQ(length, 8);
}

TEST_F(V2TSession, AReaderWithAnotherPermutationDoesNotUnderstand) {
  // The host's default permutation against a reader set up otherwise: the keys differ, and no
  // exchange succeeds.
  Reader other(kSecondPermutation);
  qelta::sim::TcpServer server(other.session());
  int32_t channel = 0;
  ASSERT_EQ(dlmOpenChannel(&channel, "127.0.0.1", server.port()), QELTA_OK);
  EXPECT_NE(dlmV2TFingerVeinStartEncrypt(channel, 0, 0, kTimeoutMs), QELTA_OK);
  EXPECT_NE(hex(other.key()), "CC CC 33 33 CC CC 33 33 32 32 04 04 32 32 04 04");
  EXPECT_NE(dlmV2TFingerVeinBeep(channel, 0, 3, kTimeoutMs), QELTA_OK);
  EXPECT_TRUE(other.beeps().empty());
  dlmCloseChannel(channel);
}

class V2TSecondDerivation : public V2TSession {
 protected:
  V2TSecondDerivation() : V2TSession(kSecondPermutation) {}
};

TEST_F(V2TSecondDerivation, SettingsMatchingTheReaderGiveItsKey) {
  ASSERT_EQ(qeltaSetV2TDerivation(0xE9, kSecondPermutation.data()), QELTA_OK);
  ASSERT_EQ(dlmV2TFingerVeinStartEncrypt(channel_, 0, 0, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(hex(reader_.key()), "07 07 07 07 CD CD CD CD 00 00 00 00 3B 3B 3B 3B");
  ASSERT_EQ(dlmV2TFingerVeinBeep(channel_, 0, 3, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(hex(reader_.raw_requests()[1]), "34 25 88 F5 F6 6A F1 BE 39 9C 1F D4 FC 84 36 D8");
}

TEST(V2TUnload, ALibraryWithASessionKeyUnloadsCleanly) {
  // A second copy of the library, loaded and unloaded on its own: its session key is freed (and
  // wiped) by the unload, which must find OpenSSL still there (the sanitizers watch).
  const std::string copy =
      (std::filesystem::temp_directory_path() / ("qelta_v2t_unload_" + std::to_string(getpid()) + ".so")).string();
  std::filesystem::copy_file(QELTA_LIBRARY_PATH, copy, std::filesystem::copy_options::overwrite_existing);
  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Open = int32_t (*)(int32_t*, const char*, int32_t);
  using Close = int32_t (*)(int32_t);
  using Start = int32_t (*)(int32_t, int32_t, int32_t, uint32_t);
  using Beep = int32_t (*)(int32_t, int32_t, int32_t, uint32_t);
  const auto open = reinterpret_cast<Open>(dlsym(library, "dlmOpenChannel"));
  const auto close = reinterpret_cast<Close>(dlsym(library, "dlmCloseChannel"));
  const auto start = reinterpret_cast<Start>(dlsym(library, "dlmV2TFingerVeinStartEncrypt"));
  const auto beep = reinterpret_cast<Beep>(dlsym(library, "dlmV2TFingerVeinBeep"));
  ASSERT_TRUE(open && close && start && beep);
  {
    Reader reader;
    qelta::sim::TcpServer server(reader.session());
    int32_t channel = 0;
    ASSERT_EQ(open(&channel, "127.0.0.1", server.port()), QELTA_OK);
    EXPECT_EQ(beep(channel, 1, 2, kTimeoutMs), QELTA_ERR_V2T_NO_KEY);  // a fresh copy has no key
    EXPECT_EQ(start(channel, 0, 0, kTimeoutMs), QELTA_OK);
    EXPECT_EQ(beep(channel, 1, 2, kTimeoutMs), QELTA_OK);
    EXPECT_EQ(reader.beeps(), (std::vector<uint8_t>{2}));
    close(channel);
  }
  EXPECT_EQ(dlclose(library), 0);
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  std::filesystem::remove(copy);
}

}  // namespace
