// Every family's largest exchange runs in a host thread with a 64 KiB stack.
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <vector>

#include "qelta.h"
#include "support/scripted.h"

namespace qelta::test {
namespace {

TEST(SmallStack, DlmReadRunsInA64KiBThread) {
  ScriptedChannel ch;
  int32_t result = -1;
  run_on_small_stack([&] {
    uint8_t out[256] = {};
    int32_t length = 0;
    result = dlmHWReadCommandEX(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, out, &length, 100);
  });
  EXPECT_NE(result, -1);
}

// The KAC family's largest request: a bulk vein insert of 58 users is a 64 KiB read/write frame.
TEST(SmallStack, KacBulkVeinInsertRunsInA64KiBThread) {
  ScriptedChannel ch;
  constexpr int32_t kUsers = 58;
  constexpr size_t kVeinElement = 1112;
  const std::vector<uint8_t> users(kUsers * kVeinElement, 0x00);
  int32_t result = -1;
  run_on_small_stack(
      [&] { result = kacVenaInsertMultiUser(1, static_cast<int32_t>(ch.id()), 0, 0, kUsers, users.data(), 0, 100); });
  EXPECT_NE(result, -1);
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_GT(ch.writes()[0].size(), 60000u);
}

// A KAC poll decodes up to 255 records into the caller's array; its own buffers stay small.
TEST(SmallStack, KacPollRunsInA64KiBThread) {
  ScriptedChannel ch;
  int32_t result = -1;
  run_on_small_stack([&] {
    std::vector<KacPollRecord> records(255);
    int32_t count = 0;
    result = kacPolling(1, 0, records.data(), &count, static_cast<int32_t>(ch.id()), 100, 1);
  });
  EXPECT_NE(result, -1);
}

}  // namespace
}  // namespace qelta::test
