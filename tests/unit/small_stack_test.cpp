// Every family's largest exchange runs in a host thread with a 64 KiB stack.
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qelta.h"
#include "support/scripted.h"
#include "tkb_replies.h"

namespace qelta::test {
namespace {

// Runs exported calls inside run_on_small_stack, so that a large frame kept in locals by the
// library would overrun the thread's stack. Each test queues any replies it needs on a
// ScriptedChannel, makes the call in the small thread, then asserts after that thread's work is
// done. Outcomes travel back through variables captured by reference, which is why the helper must
// not return before the callable has finished. The big request and table buffers are vectors, so
// their bytes sit on the heap and leave the small stack to the code under test.
TEST(SmallStack, DlmReadRunsInA64KiBThread) {
  ScriptedChannel ch;
  int32_t result = -1;
  run_on_small_stack([&] {
    uint8_t out[256] = {};
    int32_t length = 0;
    result = dlmHWReadCommandEX(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, out, &length, 100);
  });
  // No reply is queued here, so the check asks just that the call came back and replaced the
  // initial -1, not which code it gave.
  EXPECT_NE(result, -1);
}

// The TKB and QV requests of the most data one request carries, with their reply buffers on the
// heap as a host's would be.
TEST(SmallStack, TkbAndQvSetOfTheLargestRequest) {
  const std::vector<uint8_t> data(65540, 0x5A);
  std::vector<uint8_t> reply(65601);
  for (bool qv : {false, true}) {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    int32_t result = -1;
    run_on_small_stack([&] {
      int32_t length = 0, error = 0;
      // Both exports get the same channel id, one as a pointer-sized handle and the other as an
      // int32_t. The const_cast is there because ksQVSet takes its data through a non-const
      // pointer.
      result =
          qv ? ksQVSet(reinterpret_cast<void*>(static_cast<uintptr_t>(ch.id())), 1, 0x30,
                       const_cast<uint8_t*>(data.data()), 65540, reply.data(), &length, &error, 100)
             : ksTKBSet(static_cast<int32_t>(ch.id()), 1, 0x30, data.data(), 65540, reply.data(), &length, &error, 100);
    });
    EXPECT_EQ(result, QELTA_OK) << (qv ? "ksQVSet" : "ksTKBSet");
    ASSERT_EQ(ch.writes().size(), 1u);
    // 65540 data bytes plus 13 bytes of framing: 10 before the data and 3 after it.
    EXPECT_EQ(ch.writes()[0].size(), 65553u);
  }
}

TEST(SmallStack, TkbTablesAndUsersOfTheirLargestSize) {
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    const std::vector<uint8_t> table(19200, 0xA5);
    int32_t result = -1;
    run_on_small_stack([&] {
      int32_t error = 0;
      result = ksTKBWriteTable(static_cast<int32_t>(ch.id()), 1, 2, table.data(), 19200, &error, 100);
    });
    EXPECT_EQ(result, QELTA_OK);
    ASSERT_EQ(ch.writes().size(), 1u);
    // 13 bytes of framing, then two table code bytes and two length bytes, then the table itself:
    // 19217 in total.
    EXPECT_EQ(ch.writes()[0].size(), 13u + 4 + 19200);
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    std::vector<QeltaTkbUser> users(255);
    // The card text fills its 20 bytes with no terminator. Card, third and extra fields alone give
    // 20 + 40 + 64 = 124 bytes a user, which is why the request must exceed 255 * 120 = 30600
    // bytes.
    for (QeltaTkbUser& u : users) {
      u.card_length = 20;
      std::memcpy(u.card, "12345678901234567890", 20);
      u.third_size = 40;
      u.option_byte = u.option_low = 225;
      u.extra_length = 64;
    }
    int32_t result = -1;
    run_on_small_stack([&] {
      int32_t error = 0;
      result = ksTKBInsertMultiUserRecord(static_cast<int32_t>(ch.id()), 1, 255, users.data(), &error, 100);
    });
    EXPECT_EQ(result, QELTA_OK);
    ASSERT_EQ(ch.writes().size(), 1u);
    EXPECT_GT(ch.writes()[0].size(), 255u * 120);
  }
}

TEST(SmallStack, QvSetReaderWithItsDefaultReplyCapacity) {
  ScriptedChannel ch;
  ch.reply(tkb_reply({}));
  const std::vector<uint8_t> data(277, 0x11);
  int32_t result = -1;
  run_on_small_stack([&] {
    int32_t error = 0;
    result = ksQVSetReader(static_cast<int32_t>(ch.id()), 1, 2, 3, data.data(), 277, &error, 100);
  });
  EXPECT_EQ(result, QELTA_OK);
  // The export takes no reply buffer from the caller, so this trace entry is the evidence that the
  // exchange really asked the port for 65600 bytes while on the small stack.
  EXPECT_NE(ch.trace().find("read 65600/100"), std::string::npos) << ch.trace();
}

// A ZWL reply frame with `data` behind the header.
Bytes zwl_reply(uint16_t command, const Bytes& data) {
  Bytes f(12 + data.size(), 0);
  // The length goes low byte first and the command high byte first. Just 16 bits of the length are
  // filled in: 19200 = 0x4B00 becomes 00 4B, and a longer frame has to patch byte 6 itself.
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
  // Both calls share one thread and one channel, so the replies must be queued in call order: the
  // insert takes the first and the table read the second.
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
  // The last byte of the table shows that the reply was copied to its full length.
  EXPECT_EQ(table[19199], 0x6B);
}

// The largest pushed frame: a user dump of 65588 data bytes, received and acknowledged.
TEST(SmallStack, ZwlPushedUserDumpRunsInA64KiBThread) {
  ScriptedChannel ch;
  // The helper stores 34 00 for this size, which alone would announce 52 bytes, so the third
  // length byte has to be set before the frame is queued.
  Bytes dump = zwl_reply(0x0514, Bytes(65588, 0x3C));
  dump[6] = 0x01;  // 65588 = 0x10034: the length's third byte
  ch.reply(dump);
  std::vector<uint8_t> out(65588);
  int32_t result = -1, length = 0;
  run_on_small_stack([&] {
    uint32_t error = 0;
    result = ksReceiveAllUserRecord(static_cast<int32_t>(ch.id()), out.data(), &length, &error, 100);
  });
  EXPECT_EQ(result, QELTA_OK);
  EXPECT_EQ(length, 65588);
  // The call sends no request first, so the single write is the acknowledgement.
  EXPECT_EQ(ch.writes().size(), 1u);
}

// The KAC family's largest request: a bulk vein insert of 58 users is a 64 KiB read/write frame.
TEST(SmallStack, KacBulkVeinInsertRunsInA64KiBThread) {
  ScriptedChannel ch;
  constexpr int32_t kUsers = 58;
  constexpr size_t kVeinElement = 1112;
  // 58 * 1112 = 64496 bytes of user data, which puts the request above the 60000 bytes checked
  // below whatever the framing adds.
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
    // The vector is created inside the small thread, but its 255 elements live on the heap, so
    // they take no room on the stack being tested.
    std::vector<KacPollRecord> records(255);
    int32_t count = 0;
    result = kacPolling(1, 0, records.data(), &count, static_cast<int32_t>(ch.id()), 100, 1);
  });
  EXPECT_NE(result, -1);
}

}  // namespace
}  // namespace qelta::test
