// The frame trace through libqelta.so against a simulated ZWL unit: every frame of a session,
// and never a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/zwl/unit.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTimeout = 1000;
constexpr char kPassword[] = "pw-never-traced";
constexpr char kNewPassword[] = "new-pw-never-traced";

struct Traced {
  int32_t channel;
  int32_t direction;
  Bytes bytes;
};

void QELTA_CALL collect(void* context, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                        uint64_t) {
  static_cast<std::vector<Traced>*>(context)->push_back({channel, direction, Bytes(bytes, bytes + count)});
}

bool contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(TraceSession, ZwlLoginAndPasswordChangeNeverShowThePassword) {
  qelta::sim::zwl::UnitConfig config;
  config.password = kPassword;
  auto unit = std::make_shared<qelta::sim::zwl::ZwlUnit>(config);
  qelta::sim::TcpServer server([u = unit](qelta::sim::Stream& s) { u->serve(s); });

  std::vector<Traced> seen;
  ASSERT_EQ(qeltaSetTrace(collect, &seen), QELTA_OK);
  int32_t channel = 0;
  uint32_t error = 0;
  ASSERT_EQ(ksZWLOpenSocket(&channel, "127.0.0.1", server.port(), kTimeout), QELTA_OK);
  const int32_t login = ksLoginZWL(channel, 0, kPassword, &error, kTimeout);
  const int32_t change = ksChangeZWLPassword(channel, kNewPassword, &error, kTimeout);
  const int32_t online = ksIsZWLOnLine(channel, &error, kTimeout);
  ksZWLCloseSocket(channel);
  qeltaSetTrace(nullptr, nullptr);
  // The unit received the real password: the login and the change succeeded.
  EXPECT_EQ(login, QELTA_OK);
  EXPECT_EQ(change, QELTA_OK);
  EXPECT_EQ(online, QELTA_OK);

  std::vector<Bytes> written;
  Bytes read;
  for (const auto& t : seen) {
    EXPECT_EQ(t.channel, channel);
    EXPECT_FALSE(contains(t.bytes, kPassword));
    EXPECT_FALSE(contains(t.bytes, kNewPassword));
    if (t.direction == QELTA_TRACE_WRITTEN) written.push_back(t.bytes);
    if (t.direction == QELTA_TRACE_READ) read.insert(read.end(), t.bytes.begin(), t.bytes.end());
  }
  // Three requests, each whole: the header, then the data it announces.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].size(), 12 + sizeof kPassword - 1);
  EXPECT_EQ(std::string(written[0].begin() + 12, written[0].end()), std::string(sizeof kPassword - 1, '*'));
  EXPECT_EQ(std::string(written[1].begin() + 12, written[1].end()), std::string(sizeof kNewPassword - 1, '*'));
  EXPECT_EQ(written[2].size(), 12u);
  // Three replies of a header each, in whatever chunks they came.
  EXPECT_EQ(read.size() % 12, 0u);
  EXPECT_GE(read.size(), 36u);
}

}  // namespace
