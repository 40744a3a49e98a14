// Every family's largest exchange runs in a host thread with a 64 KiB stack.
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A ZWL reply frame with `data` behind the header.
Bytes zwl_reply(uint16_t command, const Bytes& data) {
  Bytes f(12 + data.size(), 0);
  const uint8_t header[12] = {0x02,
                              0x19,
                              0x91,
                              0x07,
                              static_cast<uint8_t>(data.size()),
                              static_cast<uint8_t>(data.size() >> 8),
                              0,
                              0,
                              0,
                              static_cast<uint8_t>(command >> 8),
                              static_cast<uint8_t>(command),
                              0x00};
  std::copy(header, header + 12, f.begin());
  std::copy(data.begin(), data.end(), f.begin() + 12);
  return f;
}

TEST(SmallStack, ZwlBulkInsertAndTableReadRunInA64KiBThread) {
  ScriptedChannel ch;
  ch.reply(zwl_reply(0x0205, {}));
  ch.reply(zwl_reply(0x020A, Bytes(19200, 0x6B)));
  // 500 users of 125 bytes: a 62504-byte request, near the most the bulk insert composes.
  std::vector<QeltaZwlUser> users(500);
  for (QeltaZwlUser& u : users) {
    u = QeltaZwlUser{};
    u.id_length = 20;
    u.digit_width = 40;
    u.tail_length = 64;
    u.byte_x = 225;
    u.byte_y_low = 225;
  }
  std::vector<uint8_t> table(19200);
  int32_t inserted = -1, read = -1, count = 19200;
  run_on_small_stack([&] {
    uint32_t error = 0;
    const int32_t channel = static_cast<int32_t>(ch.id());
    inserted = ksInsertAllUserRecord(channel, 500, users.data(), &error, 100);
    read = ksZWLReadTable(channel, 2, table.data(), &count, &error, 100);
  });
  EXPECT_EQ(inserted, QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 2u);
  EXPECT_EQ(ch.writes()[0].size(), 12u + 4 + 500 * 125);
  EXPECT_EQ(read, QELTA_OK);
  EXPECT_EQ(count, 19200);
  EXPECT_EQ(table[19199], 0x6B);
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
