// QV records without any exchange: authorization records, keys, clock texts, polling records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelta.h"
#include "qv/frame.h"
#include "support/scripted.h"

namespace qelta::qv {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::to_hex;

// Checks the QV conversions that need no channel: descriptions and single fields into 23-byte
// authorization records, a key into its 12 bytes, and a poll reply into text records. Output
// buffers are filled with a marker value before the call, so a byte that was skipped or written by
// mistake shows up. For polling, poll_reply() wraps data in a frame, decode() runs the decoder and
// copies the fields into strings, and the tests compare those. Many cases pass a received length
// shorter than the frame, because that length must bound the walk.
constexpr const char* kWordText = "2013/05/17 08:30:59";  // the time bytes BB 87 62 35

qeltaQVAuthorization description(int32_t leading, const char* card, int32_t o1, int32_t o2, uint32_t lo, uint32_t hi) {
  qeltaQVAuthorization d{};
  d.leading = leading;
  // At most the size of the field is copied. Twelve characters leave no terminator; a shorter text
  // is zero-padded because d starts out zeroed.
  std::memcpy(d.card, card, strnlen(card, sizeof d.card));
  d.option1 = o1;
  d.option2 = o2;
  d.extra_low = lo;
  d.extra_high = hi;
  return d;
}

// record_from_description() gets the description as plain bytes, so these offsets are part of its
// contract. Moving a member would make it read the wrong bytes without a compile error.
TEST(QvAuthorizationRecord, DescriptionLayoutIsThirtyTwoBytes) {
  static_assert(sizeof(qeltaQVAuthorization) == kDescriptionSize);
  EXPECT_EQ(offsetof(qeltaQVAuthorization, card), 4u);
  EXPECT_EQ(offsetof(qeltaQVAuthorization, option1), 16u);
  EXPECT_EQ(offsetof(qeltaQVAuthorization, extra_high), 28u);
}

// A record is 1 leading byte, 12 card bytes, 2 options and 8 extra bytes. Numbers are cut to their
// low byte: 0x1A2 gives A2, 0x305 gives 05 and -1 gives FF.
TEST(QvAuthorizationRecord, FromDescription) {
  struct Case {
    const char* name;
    qeltaQVAuthorization d;
    const char* record;
  } cases[] = {
      {"short card zero-padded, low bytes of the numbers, extras little-endian",
       description(0x1A2, "1234", 0x305, -1, 0x04030201, 0x08070605),
       "A2 31 32 33 34 00 00 00 00 00 00 00 00 05 FF 01 02 03 04 05 06 07 08"},
      {"twelve characters fill the card field, no terminator", description(1, "ABCDEFGHIJKL", 2, 3, 0, 0),
       "01 41 42 43 44 45 46 47 48 49 4A 4B 4C 02 03 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    uint8_t record[kRecordSize];
    std::memset(record, 0xEE, sizeof record);
    record_from_description(reinterpret_cast<const uint8_t*>(&c.d), record);
    EXPECT_EQ(to_hex(Bytes(record, record + kRecordSize)), to_hex(hex_bytes(c.record))) << c.name;
  }
}

TEST(QvAuthorizationRecord, UnterminatedCardDoesNotSpillIntoOptions) {
  // A host that fills all 12 card bytes and more: the option numbers follow in memory and must
  // not be read as card characters.
  qeltaQVAuthorization d = description(7, "ABCDEFGHIJKL", 0x11, 0x22, 0, 0);
  uint8_t record[kRecordSize];
  record_from_description(reinterpret_cast<const uint8_t*>(&d), record);
  // Byte 12 is the last of the card field, bytes 13 and 14 are the options.
  EXPECT_EQ(record[12], 'L');
  EXPECT_EQ(record[13], 0x11);
  EXPECT_EQ(record[14], 0x22);
}

// Unlike record_from_description(), this export does not pad: positions it has no data for keep
// the caller's bytes.
TEST(QvConstructRecord, WritesOnlyTheFieldsItIsGiven) {
  const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    const char* card;
    int32_t extra_length;
    const char* record;  // EE: not written
  } cases[] = {
      {"extra length 0 writes 15 bytes", "ABCDEFGHIJKL", 0,
       "09 41 42 43 44 45 46 47 48 49 4A 4B 4C 21 22 EE EE EE EE EE EE EE EE"},
      {"bytes after a short card stay as they were", "AB", 3,
       "09 41 42 EE EE EE EE EE EE EE EE EE EE 21 22 01 02 03 EE EE EE EE EE"},
      {"a longer card text is cut at 12", "ABCDEFGHIJKLMNOP", 8,
       "09 41 42 43 44 45 46 47 48 49 4A 4B 4C 21 22 01 02 03 04 05 06 07 08"},
      {"an extra length above 8 stops at the record's end", "", 40,
       "09 EE EE EE EE EE EE EE EE EE EE EE EE 21 22 01 02 03 04 05 06 07 08"},
  };
  for (const auto& c : cases) {
    // Eight bytes of margin catch a write past the record when the extra length is too large.
    uint8_t record[kRecordSize + 8];
    std::memset(record, 0xEE, sizeof record);
    int32_t length = -1;
    EXPECT_EQ(ksQVConstructRecord(0x109, c.card, 0x21, 0x22, c.extra_length, extra, record, &length), QELTA_OK);
    // The reported length is the full record size even when fewer bytes were written.
    EXPECT_EQ(length, 23) << c.name;
    EXPECT_EQ(to_hex(Bytes(record, record + kRecordSize)), to_hex(hex_bytes(c.record))) << c.name;
    for (size_t i = kRecordSize; i < sizeof record; ++i)
      EXPECT_EQ(record[i], 0xEE) << c.name << ": wrote byte " << i << " past the record";
  }
}

// 0x34333231 comes out as 31 32 33 34, so a key text of up to 12 characters keeps its order.
TEST(QvKey, ThreeNumbersLittleEndian) {
  const uint32_t key[3] = {0x34333231, 0x00003635, 0};
  uint8_t out[kKeySize];
  key_bytes(key, out);
  EXPECT_EQ(to_hex(Bytes(out, out + kKeySize)), to_hex(hex_bytes("31 32 33 34 35 36 00 00 00 00 00 00")));
}

// A polling reply frame around the given data (status 0, CRC bytes left at 0: never checked).
Bytes poll_reply(const Bytes& data) {
  // Bytes 0 to 9 are the header, with the data size in byte 9. The count is therefore byte 10 and,
  // in the short layout, the first record starts at 11.
  Bytes r = {0x19, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, static_cast<uint8_t>(data.size())};
  r.insert(r.end(), data.begin(), data.end());
  r.insert(r.end(), {0x00, 0x00, 0x03});
  return r;
}

// Reads up to the terminator, so it relies on the decoder having ended each field with a zero.
std::string field(const char* record, size_t offset) { return std::string(record + offset); }

struct Decoded {
  int32_t count;
  std::vector<std::string> value, time, card, record_byte, kind;
};

Decoded decode(const Bytes& reply, int32_t received = -1) {
  // Static and reused by each call, which is why the fields are copied into strings before
  // returning.
  static char out[kPollRecordSize * kMaxPollRecords];
  // A nonzero fill, so a field left without its terminator would run on into 0x55 bytes.
  std::memset(out, 0x55, sizeof out);
  Decoded d;
  // A negative received stands for the whole reply.
  d.count = decode_poll_records(reply.data(), received < 0 ? static_cast<int32_t>(reply.size()) : received, out);
  for (int32_t i = 0; i < d.count; ++i) {
    const char* r = out + i * kPollRecordSize;
    d.value.push_back(field(r, 0));
    d.time.push_back(field(r, 12));
    d.card.push_back(field(r, 32));
    d.record_byte.push_back(field(r, 52));
    d.kind.push_back(field(r, 62));
  }
  return d;
}

const char* kTime = "BB 87 62 35";

// A record is its record byte, four time bytes and a kind. Kind 00 is followed here by three value
// bytes and nine that are ignored (the 99s), kinds 05 to 07 by card characters.
TEST(QvPollDecoder, ValueAndCardRecords) {
  // A value record (18 bytes), a card record ended by FF, and the record that FF opens.
  const Bytes data =
      hex_bytes(std::string("03 ") + "07 " + kTime + " 00 01 02 03 99 99 99 99 99 99 99 99 99" + " 02 " + kTime +
                " 05 41 42 43" + " FF " + kTime + " 00 AB CD EF" + " 00 00 00 00 00 00 00 00 00");
  const Decoded d = decode(poll_reply(data));
  ASSERT_EQ(d.count, 3);
  EXPECT_EQ(d.value[0], "010203");
  EXPECT_EQ(d.card[0], "");
  EXPECT_EQ(d.record_byte[0], "07");
  EXPECT_EQ(d.kind[0], "00");
  EXPECT_EQ(d.time[0], kWordText);
  EXPECT_EQ(d.value[1], "");
  EXPECT_EQ(d.card[1], "ABC");
  EXPECT_EQ(d.kind[1], "05");
  // The FF that ended the card is not skipped: it is also the first byte of the next record.
  EXPECT_EQ(d.record_byte[2], "FF");
  EXPECT_EQ(d.value[2], "ABCDEF");
  EXPECT_EQ(d.time[2], kWordText);
}

// After twelve characters the card is full, so the next byte, 0C, already belongs to the second
// record. That one is short and needs its FF.
TEST(QvPollDecoder, TwelveCardBytesNeedNoTerminator) {
  const Bytes data = hex_bytes(std::string("02 ") + "01 " + kTime + " 06 31 32 33 34 35 36 37 38 39 30 31 32" + " 0C " +
                               kTime + " 07 39 FF");
  const Decoded d = decode(poll_reply(data));
  ASSERT_EQ(d.count, 2);
  EXPECT_EQ(d.card[0], "123456789012");
  EXPECT_EQ(d.record_byte[1], "0C");
  EXPECT_EQ(d.card[1], "9");
}

TEST(QvPollDecoder, CountPlacement) {
  // One 18-byte value record, used behind both forms of the count.
  const Bytes record = hex_bytes(std::string("01 ") + kTime + " 00 00 00 2A 00 00 00 00 00 00 00 00 00");
  Bytes short_count = {0x01};
  short_count.insert(short_count.end(), record.begin(), record.end());
  EXPECT_EQ(decode(poll_reply(short_count)).count, 1);
  // Byte 10 above 14: the count is byte 12 and the records start at 13.
  Bytes long_count = {0x20, 0x00, 0x01};
  long_count.insert(long_count.end(), record.begin(), record.end());
  const Decoded d = decode(poll_reply(long_count));
  ASSERT_EQ(d.count, 1);
  EXPECT_EQ(d.value[0], "00002A");
  EXPECT_EQ(decode(poll_reply({0x00})).count, 0);
}

// A value record is decoded once its first nine bytes are there: record byte, four of time, kind
// and three of value. The nine ignored bytes may be missing.
TEST(QvPollDecoder, StopsAtTheBytesReceived) {
  const Bytes two = hex_bytes(std::string("02 ") + "01 " + kTime + " 00 00 00 01 00 00 00 00 00 00 00 00 00" + " 02 " +
                              kTime + " 00 00 00 02 00 00 00 00 00 00 00 00 00");
  const Bytes reply = poll_reply(two);
  struct Case {
    int32_t received;
    int32_t decoded;
  } cases[] = {
      {static_cast<int32_t>(reply.size()), 2},
      {11 + 18 + 9, 2},  // the second record's examined fields just arrived
      {11 + 18 + 8, 1},  // its value's last byte is missing
      {11 + 5, 0},       // the first record's kind is missing
      {10, 0},           // not even the count byte
  };
  for (const auto& c : cases) EXPECT_EQ(decode(reply, c.received).count, c.decoded) << c.received;
  // A claim of more records than were sent decodes those that were.
  Bytes claim = two;
  // Three trailing frame bytes follow the second record, too few to pass for a third.
  claim[0] = 9;
  EXPECT_EQ(decode(poll_reply(claim), static_cast<int32_t>(poll_reply(claim).size())).count, 2);
}

TEST(QvPollDecoder, CardCutAtTheBytesReceived) {
  const Bytes reply = poll_reply(hex_bytes(std::string("01 ") + "01 " + kTime + " 05 41 42 43 44 FF"));
  // Count byte included, 11 bytes precede the record and 6 its card, so two characters have
  // arrived. The record is kept with a shortened card.
  EXPECT_EQ(decode(reply, 11 + 6 + 2).card[0], "AB");
}

}  // namespace
}  // namespace qelta::qv
