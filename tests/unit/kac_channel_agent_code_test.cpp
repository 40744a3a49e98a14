// A channel's own KAC agent code: the exchanges on that channel scramble it into their requests
// instead of the process-wide code; other channels keep the process-wide one.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "kac/frame.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::kac {
namespace {

using test::Bytes;
using test::KacReply;
using test::ScriptedChannel;

// The agent bytes a written request carries, descrambled as the controller does.
Bytes sent_agent(const Bytes& request) {
  Bytes frame = request;
  if (frame[3] != 0 || frame[4] != 0 || frame[5] != 0) descramble_header(frame.data(), frame.size());
  return Bytes(frame.begin() + 3, frame.begin() + 6);
}

class KacChannelAgentCode : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kacSetAgentCode(0, kProcessCode, 3, 0, 0), QELTA_OK); }
  void TearDown() override {
    qeltaClearChannelAgentCode(id(first));
    qeltaClearChannelAgentCode(id(second));
    kacSetAgentCode(0, nullptr, 0, 0, 0);
  }
  static int32_t id(const ScriptedChannel& ch) { return static_cast<int32_t>(ch.id()); }
  // One clock write on `ch`; returns the agent bytes it sent.
  Bytes write_clock(ScriptedChannel& ch) {
    ch.reply(KacReply{.payload = {0x01}}.bytes());
    const uint8_t clock[7] = {0x26, 0x12, 0x23, 0x03, 0x07, 0x45, 0x00};
    std::array<uint8_t, 300> reply{};
    int32_t length = 0;
    EXPECT_EQ(kacHWWriteCommand(1, 0x01, clock, 7, reply.data(), &length, id(ch), 500), QELTA_OK);
    return sent_agent(ch.writes().back());
  }

  static constexpr uint8_t kProcessCode[3] = {0x11, 0x22, 0x33};
  ScriptedChannel first{ScriptedChannel::Socket};
  ScriptedChannel second{ScriptedChannel::Serial};
};

TEST_F(KacChannelAgentCode, OwnCodeServesItsChannelOnly) {
  const uint8_t own[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  ASSERT_EQ(qeltaSetChannelAgentCode(id(first), own, 6), QELTA_OK);  // the first 5 kept
  EXPECT_EQ(write_clock(first), (Bytes{0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(write_clock(second), (Bytes{0x11, 0x22, 0x33}));

  // Changing the process-wide code leaves the channel's own untouched.
  const uint8_t other[] = {0x44, 0x55, 0x66};
  ASSERT_EQ(kacSetAgentCode(0, other, 3, 0, 0), QELTA_OK);
  EXPECT_EQ(write_clock(first), (Bytes{0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(write_clock(second), (Bytes{0x44, 0x55, 0x66}));
}

TEST_F(KacChannelAgentCode, ZeroCodeOfItsOwnSwitchesScramblingOffOnTheChannel) {
  const uint8_t zero[] = {0, 0, 0};
  ASSERT_EQ(qeltaSetChannelAgentCode(id(first), zero, 3), QELTA_OK);
  write_clock(first);
  EXPECT_EQ(Bytes(first.writes().back().begin() + 3, first.writes().back().begin() + 6), (Bytes{0, 0, 0}));
}

TEST_F(KacChannelAgentCode, RemovedCodeFallsBackToTheProcessWideOne) {
  const uint8_t own[] = {0xA1, 0xB2, 0xC3};
  struct Removal {
    const char* how;
    int32_t (*remove)(int32_t channel, const uint8_t* code);
  };
  const Removal removals[] = {
      {"clear", [](int32_t c, const uint8_t*) { return qeltaClearChannelAgentCode(c); }},
      {"length 0", [](int32_t c, const uint8_t* code) { return qeltaSetChannelAgentCode(c, code, 0); }},
      {"negative length", [](int32_t c, const uint8_t* code) { return qeltaSetChannelAgentCode(c, code, -3); }},
      {"null code", [](int32_t c, const uint8_t*) { return qeltaSetChannelAgentCode(c, nullptr, 3); }},
  };
  for (const Removal& r : removals) {
    SCOPED_TRACE(r.how);
    ASSERT_EQ(qeltaSetChannelAgentCode(id(first), own, 3), QELTA_OK);
    ASSERT_EQ(write_clock(first), (Bytes{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(r.remove(id(first), own), QELTA_OK);
    EXPECT_EQ(write_clock(first), (Bytes{0x11, 0x22, 0x33}));
  }
}

TEST_F(KacChannelAgentCode, ReadWriteAndPollFramesStillCarryNoCode) {
  const uint8_t own[] = {0xA1, 0xB2, 0xC3};
  ASSERT_EQ(qeltaSetChannelAgentCode(id(first), own, 3), QELTA_OK);
  first.reply(KacReply{.payload = {0x03}}.bytes());
  std::array<uint8_t, 300> reply{};
  int32_t length = 0;
  const uint8_t data[] = {0x01};
  EXPECT_EQ(kacHWRWCommand(1, 0x03, data, 1, reply.data(), &length, id(first), 500), QELTA_OK);
  EXPECT_EQ(Bytes(first.writes().back().begin() + 3, first.writes().back().begin() + 6), (Bytes{0, 0, 0}));
}

// A channel's own code ends with the channel: a controller opened later in the same slot, by
// whichever part of the host, is sent the process-wide code, never the old channel's.
TEST_F(KacChannelAgentCode, OwnCodeEndsWithTheChannel) {
  const uint8_t own[] = {0xA1, 0xB2, 0xC3};
  const struct {
    const char* when;
    bool set_after_close;
  } cases[] = {{"set while open", false}, {"set after the close", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    auto old = std::make_unique<ScriptedChannel>(ScriptedChannel::Socket);
    const int32_t number = id(*old);
    if (!c.set_after_close) {
      ASSERT_EQ(qeltaSetChannelAgentCode(number, own, 3), QELTA_OK);
      ASSERT_EQ(write_clock(*old), (Bytes{0xA1, 0xB2, 0xC3}));
    }
    old.reset();  // closes the channel
    if (c.set_after_close) {
      ASSERT_EQ(qeltaSetChannelAgentCode(number, own, 3), QELTA_OK);
    }

    ScriptedChannel reopened{ScriptedChannel::Socket};
    ASSERT_EQ(id(reopened), number);  // the lowest free slot: the same number again
    EXPECT_EQ(write_clock(reopened), (Bytes{0x11, 0x22, 0x33}));
    // The new channel takes a code of its own as any channel does.
    ASSERT_EQ(qeltaSetChannelAgentCode(number, own, 3), QELTA_OK);
    EXPECT_EQ(write_clock(reopened), (Bytes{0xA1, 0xB2, 0xC3}));
    qeltaClearChannelAgentCode(number);
  }
}

TEST(KacChannelAgentCodeLimits, ChannelOutsideTheTableIsRefused) {
  const uint8_t own[] = {0xA1, 0xB2, 0xC3};
  EXPECT_EQ(qeltaSetChannelAgentCode(2304, own, 3), QELTA_ERR_CHANNEL);
  EXPECT_EQ(qeltaSetChannelAgentCode(-1, own, 3), QELTA_ERR_CHANNEL);
  EXPECT_EQ(qeltaClearChannelAgentCode(0xFFFF), QELTA_ERR_CHANNEL);
}

}  // namespace
}  // namespace qelta::kac
