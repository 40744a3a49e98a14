// KAC polling: the polling exchange on the virtual clock and the event record decoder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "kac/agent_code.h"
#include "kac/polling.h"
#include "kac/sequence.h"
#include "kac/transaction.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::kac {
namespace {

using core::Status;
using test::Bytes;
using test::KacReply;
using test::ScriptedChannel;
using test::to_hex;

// Builds polling replies byte by byte and checks two layers with them: the decoder that turns a
// reply into fixed-width text records, and the exchange that sends a request, waits and re-reads
// on a scripted channel. A record goes into a reply frame, which either feeds the decoder directly
// or is queued on the channel for the polling calls. The sequence counter and the agent code live
// outside the fixture, so SetUp resets them before each test; the expected request bytes depend on
// that.
static_assert(sizeof(KacPollRecord) == kPollRecordSize);

// The length byte counts what follows it: flag, event and four date bytes make 6, plus the body.
// An empty body thus gives a 7-byte record whose first byte is 6. The date goes in low byte first.
Bytes record(uint8_t flag, uint8_t event, uint32_t date_time, const Bytes& body) {
  Bytes r{static_cast<uint8_t>(6 + body.size()), flag, event};
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(date_time >> (8 * i)));
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// A polling reply carrying `records` (and `count` as its count byte, unless given -1).
Bytes poll_reply(const std::vector<Bytes>& records, int count = -1, uint8_t address = 1) {
  // A count that differs from the number of records lets a test promise more than the payload
  // holds.
  Bytes payload{static_cast<uint8_t>(count < 0 ? records.size() : static_cast<size_t>(count))};
  for (const Bytes& r : records) payload.insert(payload.end(), r.begin(), r.end());
  return KacReply{.address = address, .frame_type = 0x10, .payload = payload}.bytes();
}

// Keeps NUL bytes, so a comparison also covers the padding up to the field's full width; text()
// stops at the first NUL instead.
std::string field(const char* p, size_t n) { return std::string(p, n); }
std::string text(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// From the low bits up, fields of 6, 6, 5, 5, 4 and 6 bits hold 59, 30, 8, 17, 5 and 13, the year
// counting from 2000. Seconds are lowest, so kDate - 1 is 08:30:58.
constexpr uint32_t kDate = 0x356287BB;  // 2013/05/17 08:30:59
// Bytes 0 to 7, high byte first, are 0xBC614E = 12345678. Format 1 prints that as 20 digits
// because bytes 8 and 9 are zero; otherwise it keeps the raw bytes.
const Bytes kCard = {0, 0, 0, 0, 0, 0xBC, 0x61, 0x4E, 0, 0};

TEST(KacPollDecode, RecordFormats) {
  struct Case {
    const char* what;
    uint8_t format;
    Bytes rec;
    std::string head, event, card, door;  // head/card as raw bytes ("" = all zero)
  } cases[] = {
      {"format 1, 10 bytes as a number", 1, record(0xA0, 0x01, kDate, kCard), "00", "01", "00000000000012345678",
       "0001"},
      {"format 2, the card bytes", 2, record(0xA0, 0x01, kDate, kCard), "00", "01",
       std::string(kCard.begin(), kCard.end()) + std::string(10, '\0'), "0001"},
      {"format 1, bytes 8-9 not zero", 1, record(0xA0, 0x01, kDate, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "00", "01",
       std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10) + std::string(10, '\0'), "0001"},
      {"format 1 cuts 12 card bytes to 10", 1, record(0xC0, 0x02, kDate, Bytes(12, 0x41)), "00", "02",
       std::string(10, 'A') + std::string(10, '\0'), "0001"},
      {"format 0 door", 0, record(0x12, 0x03, kDate, {0x31}), "00", "03", std::string("1") + std::string(19, '\0'),
       "0002"},
      {"format 2 door", 2, record(0x15, 0x03, kDate, {0x31}), "00", "03", std::string("1") + std::string(19, '\0'),
       "0006"},
      {"flag bit 3: bytes 7 and 8", 1, record(0xF8, 0x05, kDate, {0xAB, 0xCD}), "AB", "CD", "", "0001"},
      {"no card bytes", 1, record(0x00, 0x7E, kDate, {}), "", "7E", "", "0001"},
      {"format 3: extra byte, then the card", 3, record(0x20, 0x09, kDate, {0x5C, 0x41, 0x42}), "5C", "09",
       std::string("AB") + std::string(18, '\0'), "0001"},
  };
  for (const Case& c : cases) {
    const Bytes reply = poll_reply({c.rec}, -1, 0x1A);
    std::array<KacPollRecord, kMaxPollRecords> out{};
    ASSERT_EQ(decode_poll_records(reply.data(), reply.size(), c.format, out.data()), 1u) << c.what;
    const KacPollRecord& r = out[0];
    EXPECT_EQ(field(r.head, 2), c.head.empty() ? std::string(2, '\0') : c.head) << c.what;
    EXPECT_EQ(field(r.event, 2), c.event) << c.what;
    EXPECT_EQ(r.gap1, 0);
    EXPECT_EQ(field(r.date_time, 19), "2013/05/17 08:30:59") << c.what;
    EXPECT_EQ(r.gap2, 0);
    EXPECT_EQ(field(r.card, 20), c.card.empty() ? std::string(20, '\0') : c.card) << c.what;
    EXPECT_EQ(field(r.address, 10), std::string("001A") + std::string(6, '\0')) << c.what;
    EXPECT_EQ(field(r.door, 10), c.door + std::string(6, '\0')) << c.what;
  }
}

TEST(KacPollDecode, WalksRecordsAndStopsAtTheReplyEnd) {
  const Bytes a = record(0x10, 1, kDate, {0x31}), b = record(0x00, 2, kDate - 1, {}), c = record(0x00, 3, kDate, {});
  std::array<KacPollRecord, kMaxPollRecords> out{};
  Bytes reply = poll_reply({a, b, c});
  ASSERT_EQ(decode_poll_records(reply.data(), reply.size(), 1, out.data()), 3u);
  EXPECT_EQ(text(out[1].event, 2), "02");
  EXPECT_EQ(text(out[1].date_time, 19), "2013/05/17 08:30:58");
  EXPECT_EQ(text(out[2].event, 2), "03");

  // The count byte promises 5 records; 3 are there.
  reply = poll_reply({a, b, c}, 5);
  EXPECT_EQ(decode_poll_records(reply.data(), reply.size(), 1, out.data()), 3u);
  // The last record's length byte runs past the payload.
  Bytes long_c = c;
  long_c[0] = 40;
  reply = poll_reply({a, b, long_c});
  EXPECT_EQ(decode_poll_records(reply.data(), reply.size(), 1, out.data()), 2u);
  // A record whose flag asks for more card bytes than it holds.
  reply = poll_reply({a, record(0xF0, 2, kDate, {1, 2})});
  EXPECT_EQ(decode_poll_records(reply.data(), reply.size(), 2, out.data()), 1u);
}

class KacPolling : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sequence(5);
    set_agent_code(nullptr, 0);
  }
  int32_t id() const { return static_cast<int32_t>(ch.id()); }

  ScriptedChannel ch{ScriptedChannel::Socket};
  // Must hold at least 276 bytes, the capacity used when the caller passes a length of 0.
  std::array<uint8_t, 300> reply{};
  int32_t length = 0;
  std::array<KacPollRecord, kMaxPollRecords> records{};
  // Starts at -1, a value no successful call gives, so a test can tell an untouched count from a
  // reported 0.
  int32_t count = -1;
};

TEST_F(KacPolling, RequestAndScheduleByMode) {
  const uint8_t code[] = {1, 2, 3};
  set_agent_code(code, 3);  // never goes into a polling request
  ch.reply(poll_reply({})).reply(poll_reply({})).reply(poll_reply({}));
  EXPECT_EQ(kacPollingCommand(1, 0x00, 0, reply.data(), &length, id(), 500), QELTA_OK);
  // Byte 1 is the sequence 5 from SetUp, bytes 3 to 5 stay zero although an agent code is set, and
  // byte 6 is the frame type 0x10.
  EXPECT_EQ(to_hex(ch.writes()[0]), "19 05 01 00 00 00 10 FE 01 00 4B 86 03");
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 276/500");
  // The length is the capacity on entry and the reply size on return, so it has to be reset or the
  // next read would be limited to the last reply's size.
  length = 0;
  EXPECT_EQ(kacPollingCommand(1, 0x00, 0x11, reply.data(), &length, id(), 5), QELTA_OK);
  EXPECT_EQ(ch.writes()[1][6], 0x1F);

  ch.clear_trace();
  length = 0;
  EXPECT_EQ(kacPollingCommand(1, 0x00, 0x10, reply.data(), &length, id(), 0), QELTA_OK);
  EXPECT_EQ(ch.trace(), "read 276/0") << "listen only: no clear, no request, time-out as given";
  // The fixture has no TearDown, so a code left here would stay set for later tests that do not
  // clear it themselves.
  set_agent_code(nullptr, 0);
}

TEST_F(KacPolling, RereadsTenTimesFiftyMsApart) {
  const Bytes answer = poll_reply({});
  ch.reply(Bytes(answer.begin(), answer.end() - 2));
  for (int i = 0; i < 12; ++i) ch.nothing();
  length = 50;
  EXPECT_EQ(polling_command(ch.id(), 1, 0, 0, reply_of(reply.data(), length), 500), Status::Crc);
  EXPECT_EQ(length, 50);
  std::vector<uint32_t> expected{10, 100};
  expected.insert(expected.end(), 10, 50);
  EXPECT_EQ(ch.clock().sleeps(), expected);

  ch.reply_in_pieces(answer, {4, 9});
  length = 0;
  EXPECT_EQ(polling_command(ch.id(), 1, 0, 0, reply_of(reply.data(), length), 500), Status::Ok);
  EXPECT_EQ(length, static_cast<int32_t>(answer.size()));
}

TEST_F(KacPolling, PollingDecodesIntoTheCallersRecords) {
  ch.reply(poll_reply({record(0xA0, 0x01, kDate, kCard), record(0x08, 0x20, kDate, {0x11, 0x22})}));
  EXPECT_EQ(kacPolling(1, 0x00, records.data(), &count, id(), 500, 0x01), QELTA_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text(records[0].card, 20), "00000000000012345678");
  EXPECT_EQ(text(records[1].head, 2), "11");
  // kacPolling clears the channel itself and the exchange clears it again before sending, hence
  // two clears.
  EXPECT_EQ(ch.trace(), "clear; clear; sleep 10; write 13; sleep 100; read 276/500");
  EXPECT_EQ(ch.writes()[0][6], 0x10);
}

TEST_F(KacPolling, OptionsSelectModeAndFormat) {
  ch.reply(poll_reply({record(0x20, 0x09, kDate, {0x5C, 0x41, 0x42})}));
  // The option's low four bits choose the record format and the high four the mode: 0x13 is format
  // 3 with listen-only, 0x12 further down is format 2 with listen-only.
  EXPECT_EQ(kacPolling(1, 0x00, records.data(), &count, id(), 500, 0x13), QELTA_OK);
  EXPECT_EQ(ch.writes()[0][6], 0x1F) << "format 3 polls with 0x1F even when listen-only was asked";
  EXPECT_EQ(text(records[0].head, 2), "5C");
  EXPECT_EQ(text(records[0].card, 20), "AB");

  ch.clear_trace();
  ch.reply(poll_reply({record(0x00, 0x7E, kDate, {})}));
  EXPECT_EQ(kacPolling(1, 0x00, records.data(), &count, id(), 0, 0x12), QELTA_OK);
  EXPECT_EQ(ch.trace(), "clear; read 276/0") << "listen only, after the clear";
}

TEST_F(KacPolling, NoRecordsAndFailuresLeaveTheCountAlone) {
  // Payload length 7: 1010.
  ch.reply(KacReply{.frame_type = 0x10, .payload = Bytes(7, 0)}.bytes());
  EXPECT_EQ(kacPolling(1, 0, records.data(), &count, id(), 500, 1), QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(count, -1);
  // The controller's empty queue (payload: a count of 0 alone) is the same.
  ch.reply(poll_reply({}));
  EXPECT_EQ(kacPolling(1, 0, records.data(), &count, id(), 500, 1), QELTA_ERR_NO_RECORDS);
  // Count 0 with a payload of 8: no records, success.
  ch.reply(KacReply{.frame_type = 0x10, .payload = Bytes(8, 0)}.bytes());
  EXPECT_EQ(kacPolling(1, 0, records.data(), &count, id(), 500, 1), QELTA_OK);
  EXPECT_EQ(count, 0);
  count = -1;
  // The 8-byte payload would succeed with status 0, so the error can come from the status byte
  // alone.
  ch.reply(KacReply{.frame_type = 0x10, .status = 0x02, .payload = Bytes(8, 0)}.bytes());
  EXPECT_EQ(kacPolling(1, 0, records.data(), &count, id(), 500, 1), QELTA_ERR_STATUS_2);
  // The clear comes first in the exchange, so its error number is returned as it is and no reply
  // needs to be queued.
  ch.script().purge_result = 9;
  EXPECT_EQ(kacPolling(1, 0, records.data(), &count, id(), 500, 1), 9);
  EXPECT_EQ(count, -1);
}

}  // namespace
}  // namespace qelta::kac
