#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "dlm_replies.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::dlm {
namespace {

using core::Status;
using test::Bytes;
using test::dlm_reply;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

// Carries address 01 like every reply from dlm_reply, yet it also answers polls of other addresses
// below: the address in a reply is not compared with the one asked.
const Bytes kAcknowledged = dlm_reply(0x00);

// One record of each kind the reader sends, and what the host makes of it.
const Bytes kEvent2A5 = hex_bytes("01 00 01 00 A5 02");
// Has the same key, 3, as kCard3, once from the event value and once from the card subtype. The
// key alone does not tell the two apart.
const Bytes kEvent3 = hex_bytes("02 00 01 00 03 00");
const Bytes kCard2 = hex_bytes("03 00 01 05 02 04 12 34 56 78");
const Bytes kCard3 = hex_bytes("04 00 01 05 03 EE EE");
const Bytes kUnknown = hex_bytes("05 00 01 07 01 02 03");

// Joins records without separators, as they lie in a reply. The walk finds the next one only
// through the length of the one before.
Bytes records(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What one poll left behind: the returned status, the count, and the whole record array, including
// entries that were not filled.
struct Poll {
  int32_t status;
  int32_t count;
  std::vector<DlmPollRecord> records;
};

Poll poll(ScriptedChannel& ch, int32_t address = 1) {
  Poll p{0, -7, std::vector<DlmPollRecord>(40)};
  p.status = dlmPollingDLM(static_cast<int32_t>(ch.id()), address, 0, p.records.data(), &p.count, 3, 500);
  return p;
}

// The command byte and data of each acknowledgement written after the poll request.
std::vector<std::string> acknowledgements(const ScriptedChannel& ch) {
  std::vector<std::string> out;
  // Starts at 1 because write 0 is the poll request. Bytes 4 to 8 are the kind, the complement,
  // the length, the command and the data byte.
  for (size_t i = 1; i < ch.writes().size(); ++i) {
    const Bytes& w = ch.writes()[i];
    out.push_back(to_hex(Bytes(w.begin() + 4, w.begin() + 9)));
  }
  return out;
}

TEST(DlmPolling, EmptyAndShortReplies) {
  {
    ScriptedChannel ch;
    // The aux byte is the record count, and five data bytes make the length byte 6. That is
    // accepted as an empty poll, and the count is set to 0.
    ch.reply(dlm_reply(0x00, Bytes(5, 0x00), 0));
    const Poll p = poll(ch);
    EXPECT_EQ(p.status, QELTA_OK);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(ch.writes().size(), 1u);  // no acknowledgement
  }
  {
    ScriptedChannel ch;
    // Length byte 5 is refused even though two records are announced, and the caller's count stays
    // as it was.
    ch.reply(dlm_reply(0x00, Bytes(4, 0x00), 2));  // L = 5
    const Poll p = poll(ch);
    EXPECT_EQ(p.status, QELTA_ERR_NO_RECORDS);
    EXPECT_EQ(p.count, -7);
    EXPECT_EQ(ch.writes().size(), 1u);
  }
  {
    ScriptedChannel ch;  // no reply at all
    const Poll p = poll(ch);
    EXPECT_EQ(p.status, QELTA_ERR_TIMEOUT);
    EXPECT_EQ(p.count, -7);
  }
  {
    ScriptedChannel ch;
    // A complete record lies in this reply, but the status is checked first, so it is neither
    // delivered nor acknowledged.
    ch.reply(dlm_reply(0x03, records({kEvent2A5}), 1));
    const Poll p = poll(ch);
    EXPECT_EQ(p.status, QELTA_ERR_STATUS_3);
    EXPECT_EQ(p.count, -7);
  }
}

TEST(DlmPolling, RecordsDecodedAndAcknowledgedInOrder) {
  ScriptedChannel ch;
  ch.reply(dlm_reply(0x00, records({kEvent2A5, kEvent3, kCard2, kCard3}), 4));
  for (int i = 0; i < 4; ++i) ch.reply(kAcknowledged);
  const Poll p = poll(ch, 0x11F);
  ASSERT_EQ(p.status, QELTA_OK);
  ASSERT_EQ(p.count, 4);
  const char* keys[] = {"02A5", "0003", "0002", "0003"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(p.records[i].key, keys[i]);
    EXPECT_STREQ(p.records[i].address, "001F");
    EXPECT_STREQ(p.records[i].time, "2024/03/09 14:05:07");
  }
  EXPECT_EQ(Bytes(p.records[2].card, p.records[2].card + 20), records({hex_bytes("12 34 56 78"), Bytes(16, 0x00)}));
  EXPECT_EQ(Bytes(p.records[3].card, p.records[3].card + 20), Bytes(20, 0x00));
  // Value 0x2A5 is an event to delete; keys below 10 go to the card delete, the event with value 3
  // included. Each with data byte 0, a 30-byte reply and a 1000 ms time-out, before the next
  // record.
  EXPECT_EQ(acknowledgements(ch),
            (std::vector<std::string>{"01 FD 02 00 00", "01 FD 02 05 00", "01 FD 02 05 00", "01 FD 02 05 00"}));
  EXPECT_EQ(ch.writes()[1][2], 0x1F);
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 11; sleep 100; read 256/500; "
            "clear; sleep 10; write 12; sleep 100; read 30/1000; "
            "clear; sleep 10; write 12; sleep 100; read 30/1000; "
            "clear; sleep 10; write 12; sleep 100; read 30/1000; "
            "clear; sleep 10; write 12; sleep 100; read 30/1000");
}

TEST(DlmPolling, AcknowledgementFailuresAreNotReported) {
  ScriptedChannel ch;
  ch.reply(dlm_reply(0x00, records({kCard2, kEvent2A5, kCard3}), 3));
  // The three acknowledgements fail in different ways: no answer, an error status, and a reply
  // that stays open. The records are delivered all the same, and the walk goes on to the last one.
  ch.fail(Status::Timeout).reply(dlm_reply(0x01)).reply(hex_bytes("24 00"));
  // The open reply is read again until its budget is used up; these empty reads feed that loop.
  for (int i = 0; i < 6; ++i) ch.nothing();
  const Poll p = poll(ch);
  EXPECT_EQ(p.status, QELTA_OK);
  EXPECT_EQ(p.count, 3);
  EXPECT_EQ(ch.writes().size(), 4u);
  EXPECT_STREQ(p.records[2].key, "0003");
}

TEST(DlmPolling, WalkStopsAtUnknownTypesAndAtTheBytesReceived) {
  struct Case {
    const char* name;
    Bytes reply;
    int32_t count;
  } cases[] = {
      {"unknown type", dlm_reply(0x00, records({kEvent2A5, kUnknown, kEvent3}), 3), 1},
      {"unknown type first", dlm_reply(0x00, records({kUnknown, kEvent3}), 2), 0},
      {"count beyond the records", dlm_reply(0x00, records({kCard2, kEvent3}), 5), 2},
      {"record cut by the end byte", dlm_reply(0x00, records({kEvent3, Bytes(kCard2.begin(), kCard2.end() - 1)}), 2),
       1},
      {"count below the records", dlm_reply(0x00, records({kCard2, kEvent3, kEvent2A5}), 2), 2},
      {"count 255, reply full of events", dlm_reply(0x00, Bytes(40 * 6, 0x00), 255), 40},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(c.reply);
    for (int i = 0; i < 40; ++i) ch.reply(kAcknowledged);
    const Poll p = poll(ch);
    EXPECT_EQ(p.status, QELTA_OK) << c.name;
    EXPECT_EQ(p.count, c.count) << c.name;
    // Only what was delivered is acknowledged.
    EXPECT_EQ(ch.writes().size(), static_cast<size_t>(c.count) + 1) << c.name;
  }
}

// Local time that moves on one second each time it is read.
class TickingClock final : public core::Clock {
 public:
  // Keeps a plain pointer, so the wrapped clock has to outlive this one.
  explicit TickingClock(core::Clock* under) : under_(under) {}
  // Passed on, so the waits still go to the scripted clock and no real time is spent.
  void sleep_ms(uint32_t ms) override { under_->sleep_ms(ms); }
  int64_t now_ms() override { return under_->now_ms(); }
  // Counts up from second 58 without carrying into the minute, so it gives valid times for two
  // readings only.
  core::LocalTime local_time() override { return {2025, 12, 31, 23, 59, 58 + ticks_++, 0, 3}; }

 private:
  core::Clock* under_;
  int ticks_ = 0;
};

TEST(DlmPolling, EachRecordCarriesTheTimeOfItsOwnDecoding) {
  ScriptedChannel ch;
  ch.reply(dlm_reply(0x00, records({kEvent3, kEvent2A5}), 2)).reply(kAcknowledged).reply(kAcknowledged);
  TickingClock ticking(&ch.clock());
  core::Clock* previous = core::install_clock(&ticking);
  const Poll p = poll(ch);
  core::install_clock(previous);
  ASSERT_EQ(p.count, 2);
  EXPECT_STREQ(p.records[0].time, "2025/12/31 23:59:58");
  EXPECT_STREQ(p.records[1].time, "2025/12/31 23:59:59");
}

TEST(DlmPolling, WrappersPollAlike) {
  ScriptedChannel ch;
  for (int i = 0; i < 2; ++i) ch.reply(dlm_reply(0x00, records({kEvent2A5}), 1)).reply(kAcknowledged);
  std::vector<DlmPollRecord> out(40);
  int32_t count = 0;
  const int32_t channel = static_cast<int32_t>(ch.id());
  EXPECT_EQ(dlmPollingCompress(channel, 2, 9, out.data(), &count, 500), QELTA_OK);
  EXPECT_EQ(count, 1);
  count = 0;
  EXPECT_EQ(dlmPollingUnCompress(channel, 2, 9, out.data(), &count, 500), QELTA_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(ch.writes().size(), 4u);
  EXPECT_EQ(ch.writes()[0], ch.writes()[2]);
  EXPECT_EQ(ch.writes()[1], ch.writes()[3]);
}

TEST(DlmPolling, DeleteCommands) {
  ScriptedChannel ch;
  ch.reply(kAcknowledged).reply(dlm_reply(0x04));
  const int32_t channel = static_cast<int32_t>(ch.id());
  EXPECT_EQ(dlmDelOntEvent(channel, 3, 0x1A7, 700), QELTA_OK);
  EXPECT_EQ(dlmDelOneCard(channel, 3, 0, 700), QELTA_ERR_STATUS_4);
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 10)), "24 00 03 00 01 FD 02 00 A7 03");
  EXPECT_EQ(to_hex(Bytes(ch.writes()[1].begin(), ch.writes()[1].begin() + 10)), "24 00 03 00 01 FD 02 05 00 03");
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 12; sleep 100; read 30/700; clear; sleep 10; write 12; sleep "
            "100; read 30/700");
}

}  // namespace
}  // namespace qelta::dlm
