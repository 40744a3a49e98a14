#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlm/frame.h"
#include "dlm_replies.h"
#include "support/scripted.h"

namespace qelta::dlm {
namespace {

using core::Status;
using test::Bytes;
using test::hex_bytes;
using test::to_hex;

Bytes request(uint32_t address, Kind kind, uint32_t command, const Bytes& data) {
  Bytes out(kMaxRequest, 0xEE);
  const int32_t n = build_request(out.data(), address, kind, command, data.data(), static_cast<int32_t>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(DlmFrame, RequestsOfEachKind) {
  // The end-of-text byte stands before the CRC, which is taken over everything up to it.
  EXPECT_EQ(to_hex(request(1, Kind::Read, 0x04, {})), "24 01 01 00 00 FE 01 04 03 58 E4");
  EXPECT_EQ(to_hex(request(0x101, Kind::Write, 0x17, {0xAA, 0xBB})), "24 00 01 00 01 FC 03 17 AA BB 03 E4 F9");
  const Bytes poll = request(7, Kind::Poll, 0x00, {});
  EXPECT_EQ(to_hex(Bytes(poll.begin(), poll.begin() + 9)), "24 00 07 00 10 FE 01 00 03");
  const Bytes restart = request(7, Kind::Restart, 0x00, {});
  EXPECT_EQ(to_hex(Bytes(restart.begin(), restart.begin() + 9)), "24 00 07 00 11 FE 01 00 03");
  EXPECT_TRUE(reply_closes(restart.data(), 11));
}

TEST(DlmFrame, DataLengthLimits) {
  uint8_t out[kMaxRequest];
  const Bytes data(255, 0x5A);
  // 254 data bytes are the most the length byte can count: 254 + 1 = 0xFF, complement 0x00. The
  // frame is 11 bytes longer than its data, 265, and the end byte follows the data at 8 + 254 =
  // 262. One byte more is refused with 0.
  ASSERT_EQ(build_request(out, 1, Kind::Write, 0x16, data.data(), 254), 265);
  EXPECT_EQ(out[6], 0xFF);
  EXPECT_EQ(out[5], 0x00);
  EXPECT_EQ(out[262], 0x03);
  EXPECT_TRUE(reply_closes(out, 265));
  EXPECT_EQ(build_request(out, 1, Kind::Write, 0x16, data.data(), 255), 0);
  // No data for a zero or negative length, whatever the pointer.
  EXPECT_EQ(build_request(out, 1, Kind::Write, 0x4A, data.data(), -3), 11);
  EXPECT_EQ(out[6], 0x01);
}

TEST(DlmFrame, ReplyClosesOnlyOnItsCrc) {
  const Bytes good = test::dlm_reply(0x00, {0x01});
  EXPECT_TRUE(reply_closes(good.data(), static_cast<int32_t>(good.size())));
  // One byte short, the last two bytes are the end byte and the low half of the CRC, which do not
  // match the CRC of what precedes them.
  EXPECT_FALSE(reply_closes(good.data(), static_cast<int32_t>(good.size()) - 1));
  // Fewer than two bytes hold no CRC: incomplete, never a comparison outside the bytes.
  const uint8_t zero[2] = {0x00, 0x00};
  EXPECT_FALSE(reply_closes(zero, 0));
  EXPECT_FALSE(reply_closes(zero, 1));
  EXPECT_TRUE(reply_closes(zero, 2));  // CRC of nothing is 0
}

TEST(DlmFrame, ReplyChecks) {
  struct Case {
    Bytes reply;
    Status expected;
  } cases[] = {
      {test::dlm_reply(0x00), Status::Ok},
      {test::dlm_reply(0x01), Status::DeviceError},
      {test::dlm_reply(0x02), Status::Crc},
      {test::dlm_reply(0x03), Status::DeviceStatus3},
      {test::dlm_reply(0x04), Status::DeviceStatus4},
      {test::dlm_reply(0x05), Status::DataTooLong},
      {test::dlm_reply(0x06), Status::Ok},
      {test::dlm_reply(0x07), Status::Ok},
      {test::with_crc(hex_bytes("24 00 01 00 00 00 00 00 03")), Status::Ok},   // 11 bytes
      {test::with_crc(hex_bytes("24 00 01 00 00 00 00 03")), Status::NoData},  // 10 bytes
      {test::with_crc(hex_bytes("24 00 01 00 00 00 00 00 01 00 07")), Status::EndByte},
      {test::with_crc(hex_bytes("24 00 01 00 00 00 01 00 01 00 07")), Status::EndByte},  // before status
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_reply(c.reply.data(), static_cast<int32_t>(c.reply.size())), c.expected) << to_hex(c.reply);
}

TEST(DlmFrame, FieldsLieBeforeTheEndByte) {
  // A field must end before the last three bytes of the reply: offset + width <= length - 3. For
  // 14 bytes that is 10 + 1 <= 11; for 404 it is 15 + 386 <= 401, and one byte less fails.
  EXPECT_TRUE(holds_field(14, 10, 1));   // one data byte, then 03 and the CRC
  EXPECT_FALSE(holds_field(13, 10, 1));  // no data: byte 10 is the CRC
  EXPECT_TRUE(holds_field(404, 15, 386));
  EXPECT_FALSE(holds_field(403, 15, 386));
}

// Poll records, each followed by a byte that must not be taken for part of it.
TEST(DlmPollDecoder, EveryRecordKind) {
  struct Case {
    const char* name;
    Bytes record;
    bool decoded;
    uint16_t key;
    int32_t length;
    Bytes card;
  } cases[] = {
      {"event", hex_bytes("11 22 33 00 A5 02"), true, 0x02A5, 6, {}},
      {"small event", hex_bytes("11 22 33 00 03 00"), true, 3, 6, {}},
      {"card subtype 1", hex_bytes("00 00 00 05 01 03 AA BB CC"), true, 1, 9, hex_bytes("AA BB CC")},
      {"card subtype 2", hex_bytes("00 00 00 05 02 04 12 34 56 78"), true, 2, 10, hex_bytes("12 34 56 78")},
      {"card subtype 5, empty", hex_bytes("00 00 00 05 05 00"), true, 5, 6, {}},
      {"card subtype 3", hex_bytes("00 00 00 05 03 99 99"), true, 3, 7, {}},
      {"card subtype 0xF0", hex_bytes("00 00 00 05 F0 99 99"), true, 0xF0, 7, {}},
      {"unknown type", hex_bytes("00 00 00 07 01 02 03 04"), false, 0, 0, {}},
      {"event cut off", hex_bytes("00 00 00 00 A5"), false, 0, 0, {}},
      {"card bytes cut off", hex_bytes("00 00 00 05 02 04 12 34 56"), false, 0, 0, {}},
      {"subtype 3 cut off", hex_bytes("00 00 00 05 03 99"), false, 0, 0, {}},
      {"no type byte", hex_bytes("00 00 00"), false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    Bytes reply(10, 0x00);
    reply.insert(reply.end(), c.record.begin(), c.record.end());
    const auto end = static_cast<int32_t>(reply.size());
    reply.push_back(0x03);  // the end-of-text byte beyond `end`
    PollEntry entry;
    ASSERT_EQ(decode_poll_entry(reply.data(), 10, end, entry), c.decoded) << c.name;
    if (!c.decoded) continue;
    EXPECT_EQ(entry.key, c.key) << c.name;
    EXPECT_EQ(entry.length, c.length) << c.name;
    EXPECT_EQ(Bytes(entry.card, entry.card + entry.card_length), c.card) << c.name;
  }
}

TEST(DlmPollDecoder, CardDataStopsAtTwentyBytes) {
  Bytes reply(10, 0x00);
  // The count byte 0x19 announces 25 card bytes. Both results follow the limit of 20: card_length
  // is 20 and the record length 6 + 20 = 26, not 31.
  const Bytes record = hex_bytes("00 00 00 05 01 19");
  reply.insert(reply.end(), record.begin(), record.end());
  for (int i = 0; i < 25; ++i) reply.push_back(static_cast<uint8_t>(0x80 + i));
  PollEntry entry;
  ASSERT_TRUE(decode_poll_entry(reply.data(), 10, static_cast<int32_t>(reply.size()), entry));
  EXPECT_EQ(entry.card_length, 20);
  EXPECT_EQ(entry.length, 26);
  EXPECT_EQ(entry.card[19], 0x80 + 19);
}

TEST(DlmPollRecordText, FieldsAndPadding) {
  static_assert(sizeof(DlmPollRecord) == 56);
  const Bytes card = hex_bytes("12 34 56 78");
  PollEntry entry{2, card.data(), 4, 10};
  DlmPollRecord out;
  std::memset(&out, 0xEE, sizeof out);
  fill_poll_record(entry, 0x11F, core::LocalTime{2024, 3, 9, 4, 5, 7, 0, 6}, out);
  EXPECT_STREQ(out.time, "2024/03/09 04:05:07");
  EXPECT_EQ(out.time[19], '\0');
  EXPECT_EQ(Bytes(out.card, out.card + 20), hex_bytes("12 34 56 78 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(std::string(out.address, 8), std::string("001F\0\0\0\0", 8));
  EXPECT_EQ(std::string(out.key, 8), std::string("0002\0\0\0\0", 8));

  PollEntry event{0x2A5, nullptr, 0, 6};
  fill_poll_record(event, 0x1F, core::LocalTime{1999, 12, 31, 23, 59, 59, 0, 5}, out);
  EXPECT_STREQ(out.time, "1999/12/31 23:59:59");
  EXPECT_EQ(Bytes(out.card, out.card + 20), Bytes(20, 0x00));
  EXPECT_STREQ(out.address, "001F");
  EXPECT_STREQ(out.key, "02A5");
}

// The choice rests on the key alone, with the boundary between 9 and 10. A card or event origin is
// not known at this point, so an event with a small value gets the card delete.
TEST(DlmAcknowledgement, KeyChoosesTheDelete) {
  EXPECT_EQ(acknowledgement_for(0), kDeleteCard);
  EXPECT_EQ(acknowledgement_for(3), kDeleteCard);
  EXPECT_EQ(acknowledgement_for(9), kDeleteCard);
  EXPECT_EQ(acknowledgement_for(10), kDeleteEvent);
  EXPECT_EQ(acknowledgement_for(0x2A5), kDeleteEvent);
}

}  // namespace
}  // namespace qelta::dlm
