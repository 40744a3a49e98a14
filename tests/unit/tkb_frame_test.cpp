// The TKB frame, the card field and user record builders, the clock texts and the polling
// decoder: bytes in, bytes or texts out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelta.h"
#include "tkb/fields.h"
#include "tkb/polling.h"
#include "tkb_frame/frame.h"
#include "tkb_replies.h"

namespace {

using namespace qelta::tkb;
using namespace qelta::tkb_frame;
using qelta::core::Status;
using qelta::test::Bytes;
using qelta::test::hex_bytes;
using qelta::test::to_hex;

Bytes request(uint32_t address, uint8_t kind, uint32_t command, const Bytes& data) {
  Bytes out(data.size() + kFrameOverhead);
  out.resize(static_cast<size_t>(
      build_request(out.data(), address, kind, command, data.data(), static_cast<int32_t>(data.size()))));
  return out;
}

TEST(TkbFrame, RequestVectors) {
  EXPECT_EQ(to_hex(request(0x0102, kSetKind, 0x30, {})), to_hex(hex_bytes("19 00 02 01 00 00 02 FE 01 30 21 6F 03")));
  // Only the low 16 bits of the address and the low 8 of the command travel.
  EXPECT_EQ(to_hex(request(0xAB0102, kSetKind, 0x130, {})), to_hex(request(0x0102, kSetKind, 0x30, {})));

  uint8_t poll[kPollRequestSize];
  ASSERT_EQ(build_poll_request(poll, 1, 0x20), 13);
  EXPECT_EQ(to_hex(Bytes(poll, poll + 13)), to_hex(hex_bytes("19 00 01 00 00 00 10 FE 01 20 75 0E 03")));

  uint8_t restart[kPollRequestSize];
  ASSERT_EQ(build_restart_request(restart, 0x0105),
            13);  // the restart names only the low address byte
  EXPECT_EQ(to_hex(Bytes(restart, restart + 13)), to_hex(hex_bytes("19 00 05 00 00 00 11 FE 01 00 74 D9 03")));
}

TEST(TkbFrame, LengthByteWrapsAboveTwoHundredFiftyFourDataBytes) {
  const Bytes data(300, 0xA5);
  const Bytes r = request(1, kSetKind, 0x09, data);
  ASSERT_EQ(r.size(), 313u);
  EXPECT_EQ(r[8], 0x2D);  // 301 modulo 256
  EXPECT_EQ(r[7], 0xD2);
  EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 310), data);
  EXPECT_TRUE(crc_closes(r.data(), static_cast<int32_t>(r.size())));
  EXPECT_EQ(r.back(), 0x03);
}

TEST(TkbFrame, CrcCheckNeverLooksBeforeTheReply) {
  const Bytes good = qelta::test::tkb_reply({0x01, 0x02});
  EXPECT_TRUE(crc_closes(good.data(), static_cast<int32_t>(good.size())));
  Bytes bad = good;
  bad[10] ^= 0x01;
  EXPECT_FALSE(crc_closes(bad.data(), static_cast<int32_t>(bad.size())));
  // Fewer than 3 bytes: not complete. Heap copies so that the sanitizer sees any stray read.
  for (int32_t n : {0, 1, 2}) {
    std::unique_ptr<uint8_t[]> few(new uint8_t[static_cast<size_t>(n) + 1]());
    EXPECT_FALSE(crc_closes(few.get(), n)) << n;
  }
  EXPECT_FALSE(ends_frame(good.data(), 0));
}

TEST(TkbFrame, StatusColumns) {
  struct Case {
    uint8_t status;
    Status set, typed;
  } cases[] = {{0x00, Status::Ok, Status::Ok},
               {0x01, Status::DeviceError, Status::DeviceError},
               {0x02, Status::DeviceStatus2, Status::Crc},
               {0x03, Status::DeviceStatus3, Status::DeviceStatus3},
               {0x04, Status::DeviceStatus4, Status::DeviceStatus4},
               {0x05, Status::Ok, Status::Ok},
               {0x07, Status::Ok, Status::Ok},
               {0xFF, Status::Ok, Status::Ok}};
  for (const Case& c : cases) {
    EXPECT_EQ(map_status(c.status, StatusColumn::Set), c.set) << int(c.status);
    EXPECT_EQ(map_status(c.status, StatusColumn::Typed), c.typed) << int(c.status);
  }
  const Bytes r = qelta::test::tkb_reply({0x34, 0x12}, 0x01);
  EXPECT_EQ(error_value(r.data(), static_cast<int32_t>(r.size())), 0x1234);
  EXPECT_EQ(error_value(r.data(), 11), 0);  // bytes 10..11 not both received
}

TEST(TkbFields, TableCodes) {
  struct Case {
    int32_t id;
    uint8_t code0, code1;
    int32_t largest;
  } cases[] = {{1, 0x00, 0x00, 3841}, {2, 0x01, 0x0F, 19200}, {6, 0xD3, 0x82, 240}, {10, 0xEA, 0xA9, 3072},
               {0, 0x00, 0x00, 240},  {300, 0x2C, 0x01, 240}, {11, 0x0B, 0x00, 240}};
  for (const Case& c : cases) {
    const TableSpec t = table_spec(c.id);
    EXPECT_EQ(t.code[0], c.code0) << c.id;
    EXPECT_EQ(t.code[1], c.code1) << c.id;
    EXPECT_EQ(t.largest, c.largest) << c.id;
  }
}

TEST(TkbFields, CardField) {
  struct Case {
    const char* text;
    int32_t format, length;
    const char* field;  // in a work area zeroed first
  } cases[] = {
      {"123", 1, 6, "12 3F FF"},
      {"123", 1, 0, "12 3F"},
      {"123", 1, 1, "12 3F"},
      {"1234", 1, 8, "12 34 FF FF"},
      {"1A", 1, 5, "1A FF FF"},  // c = 2, ceil(3 / 2) pad bytes
      {"1234", 1, 2, "12 34"},   // a field length below the text keeps the whole text
      {"G1", 1, 0, "00"},        // parsing stops at the first non-digit
      {"9", 1, 0, "9F"},
      {"", 1, 4, "FF FF"},
      {"12345678", 0, 10, "31 32 33 34 35 36 37 38 00 00"},
      {"12345678", 0, 4, "31 32 33 34"},  // plain: cut to the field
      {"12345678", 2, 0, "31 32 33 34 35 36 37 38"},
  };
  for (const Case& c : cases) {
    uint8_t area[kRecordArea] = {};
    const int64_t size = card_field_size(c.text, c.format, c.length);
    ASSERT_EQ(write_card_field(c.text, c.format, c.length, area), size) << c.text;
    EXPECT_EQ(to_hex(Bytes(area, area + size)), to_hex(hex_bytes(c.field))) << c.text << " " << c.length;
  }
}

TEST(TkbFields, ValidityBytes) {
  uint8_t v[4];
  validity_bytes("20130101", "20231231", v);
  EXPECT_EQ(to_hex(Bytes(v, v + 4)), to_hex(hex_bytes("1A 21 2F 9F")));
  for (const char* other : {"2013011", "201301011", ""}) {
    validity_bytes(other, "20231231", v);
    EXPECT_EQ(to_hex(Bytes(v, v + 4)), "FF FF FF FF") << other;
    validity_bytes("20231231", other, v);
    EXPECT_EQ(to_hex(Bytes(v, v + 4)), "FF FF FF FF") << other;
  }
}

// ksTKBConstructRecord with every input named; the output is pre-filled so that skipped bytes
// show, and every byte past the returned length (all of them on a refusal) must still hold the
// fill: a field that spills past its size is seen even when a later field overwrites the first
// spilled byte.
struct RecordCall {
  int32_t lead = 0x11, format = 1, card_length = 6;
  const char* card = "123";
  int32_t second_size = 0;
  const char* second = "";
  int32_t third_size = 0, third_kind = 0, kind1 = 0;
  const char* kind2 = "";
  int32_t date_flag = 0;
  const char* start = "";
  const char* end = "";
  int32_t option = 225, option_low = 225, option_high = 0, extra_length = 0;
  const uint8_t* extra = nullptr;

  int32_t status = -1, length = -1;
  Bytes run(size_t fill = 0xEE) {
    uint8_t out[200];
    std::memset(out, static_cast<int>(fill), sizeof out);
    length = -1;
    status =
        ksTKBConstructRecord(lead, format, card_length, card, second_size, second, third_size, third_kind, kind1, kind2,
                             date_flag, start, end, option, option_low, option_high, extra_length, extra, out, &length);
    const size_t kept = status == QELTA_OK && length > 0 ? static_cast<size_t>(length) : 0;
    for (size_t i = kept; i < sizeof out; ++i)
      EXPECT_EQ(out[i], static_cast<uint8_t>(fill)) << "byte " << i << " past the record's " << kept << " was written";
    return Bytes(out, out + kept);
  }
};

TEST(TkbConstructRecord, FieldsInOrder) {
  const uint8_t extra[3] = {0xA1, 0xA2, 0xA3};
  RecordCall c;
  c.second = "12345";  // count 5, then 12 34 and the odd digit alone: 05
  c.third_size = 3, c.third_kind = 1, c.kind1 = 0x42;
  c.date_flag = 1, c.start = "20130101", c.end = "20231231";
  c.option = 0x07, c.option_low = 1, c.option_high = 2;
  c.extra_length = 3, c.extra = extra;
  const Bytes r = c.run();
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(to_hex(r), to_hex(hex_bytes("11 12 3F FF 05 12 34 05 01 42 EE 1A 21 2F 9F 07 09 A1 A2 A3")));
}

TEST(TkbConstructRecord, SizesSkipUnwrittenBytesAndOptionalFieldsDrop) {
  RecordCall c;
  c.format = 0, c.card_length = 6, c.card = "AB";  // plain: 2 bytes written, 4 skipped
  c.second_size = 4, c.second = "7";               // count 1, digit 07, 2 bytes skipped
  c.third_size = 4, c.third_kind = 2, c.kind2 = "XY";
  const Bytes r = c.run();
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(to_hex(r), to_hex(hex_bytes("11 41 42 EE EE EE EE 01 07 EE EE 02 58 59 EE")));

  RecordCall dates;  // date flag 1 with a short text: FF FF FF FF; options 225 leave both out
  dates.date_flag = 1, dates.start = "2013", dates.end = "20231231";
  EXPECT_EQ(to_hex(dates.run()), to_hex(hex_bytes("11 12 3F FF 00 FF FF FF FF")));
  RecordCall no_dates;
  no_dates.date_flag = 2;
  EXPECT_EQ(to_hex(no_dates.run()), to_hex(hex_bytes("11 12 3F FF 00")));
}

TEST(TkbConstructRecord, KindTwoTextIsCutToItsField) {
  RecordCall c;
  c.third_size = 3, c.third_kind = 2, c.kind2 = "ABCDEFG";
  c.option = 0x55;
  EXPECT_EQ(to_hex(c.run()), to_hex(hex_bytes("11 12 3F FF 00 02 41 42 55")));
}

TEST(TkbConstructRecord, RecordsAboveTheWorkAreaAreRefused) {
  RecordCall fits;
  fits.format = 0, fits.card_length = 126;  // 1 + 126 + 1 = 128
  fits.run();
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.length, 128);

  RecordCall over = fits;
  over.card_length = 127;
  const Bytes r = over.run();
  EXPECT_EQ(over.status, QELTA_ERR_LIMIT);
  EXPECT_EQ(over.length, -1);  // untouched

  RecordCall extra;
  extra.extra_length = 2'000'000'000;
  extra.run();
  EXPECT_EQ(extra.status, QELTA_ERR_LIMIT);
}

// The clock texts of the TKB, KR and QV clock commands.
TEST(TkbClock, ClockBytesAndTexts) {
  uint8_t clock[7];
  qelta::core::clock_from_texts("201305175", "083059", clock);
  EXPECT_EQ(to_hex(Bytes(clock, clock + 7)), to_hex(hex_bytes("13 05 17 05 08 30 59")));
  qelta::core::clock_from_texts("2013", "08",
                                clock);  // short texts: the missing pieces are 0, nothing read past them
  EXPECT_EQ(to_hex(Bytes(clock, clock + 7)), to_hex(hex_bytes("13 00 00 00 08 00 00")));
  qelta::core::clock_from_texts(nullptr, nullptr, clock);
  EXPECT_EQ(to_hex(Bytes(clock, clock + 7)), to_hex(hex_bytes("00 00 00 00 00 00 00")));

  char date[qelta::core::kClockDateTextSize + 2], time[qelta::core::kClockTimeTextSize + 2];
  std::memset(date, '#', sizeof date);
  std::memset(time, '#', sizeof time);
  const uint8_t read[7] = {0x13, 0x05, 0x17, 0x05, 0x08, 0x30, 0x59};
  qelta::core::clock_to_texts(read, date, time);
  EXPECT_STREQ(date, "2013/05/17 5 ");
  EXPECT_STREQ(time, "08:30:59");
  const uint8_t wide[7] = {0x13, 0x05, 0x17, 0x1A, 0x08, 0x30, 0x59};
  qelta::core::clock_to_texts(wide, date, time);
  EXPECT_STREQ(date, "2013/05/17 1A");  // cut to 14 bytes
  EXPECT_EQ(date[qelta::core::kClockDateTextSize], '#');
  EXPECT_EQ(time[qelta::core::kClockTimeTextSize], '#');
}

// Polling replies: the frame header, then `payload` from offset 9 (its byte 9 is a length).
Bytes poll_reply(const Bytes& payload) { return qelta::test::tkb_frame(0x00, payload); }

struct Record {
  std::string data, time, card, value, kind;
};
std::vector<Record> decode(const Bytes& reply, bool bcd, bool extra) {
  std::vector<char> out(kPollRecordSize * kMostPollRecords, '#');
  const int32_t n = decode_poll_reply(reply.data(), static_cast<int32_t>(reply.size()), {bcd, extra}, out.data());
  std::vector<Record> records;
  for (int32_t i = 0; i < n; ++i) {
    const char* r = out.data() + i * kPollRecordSize;
    records.push_back({r, r + 10, r + 30, r + 50, r + 60});
  }
  return records;
}

TEST(TkbPollingDecoder, KindZeroAndCardRecords) {
  // 0x356287BB = 2013/05/17 08:30:59.
  const Bytes reply =
      poll_reply(hex_bytes("00 03"
                           " 02 01 BB 87 62 35 00 12 34 AB CD"  // kind 0: four data bytes
                           " 05 00 BB 87 62 35 01 12 34 5F FF"  // BCD digits ended by F, then FF
                           " 06 00 00 00 00 00 02 98 76 FF"));
  const auto r = decode(reply, true, false);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].data, "1234ABCD");
  EXPECT_EQ(r[0].card, "");
  EXPECT_EQ(r[0].value, "0102");
  EXPECT_EQ(r[0].kind, "00");
  EXPECT_EQ(r[0].time, "2013/05/17 08:30:59");
  EXPECT_EQ(r[1].card, "12345");
  EXPECT_EQ(r[1].data, "");
  EXPECT_EQ(r[1].kind, "01");
  EXPECT_EQ(r[2].card, "9876");
  EXPECT_EQ(r[2].value, "0006");
  EXPECT_EQ(r[2].time, "2000/00/00 00:00:00");
}

TEST(TkbPollingDecoder, CharacterDigitsAndTheExtraByte) {
  const Bytes reply =
      poll_reply(hex_bytes("00 02"
                           " 01 00 BB 87 62 35 03 30 31 32 FF 7E"
                           " 02 00 BB 87 62 35 03 41 00 42 FF 05"));  // a zero byte ends the text early
  const auto r = decode(reply, false, true);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].card, "012");
  EXPECT_EQ(r[0].data, "007E");
  EXPECT_EQ(r[1].card, "A");
  EXPECT_EQ(r[1].data, "0005");
  EXPECT_EQ(r[1].value, "0002");
}

TEST(TkbPollingDecoder, FourteenDigitsWithoutTerminatorStillSkipOneByte) {
  // BCD: 7 bytes of digits, the next byte skipped, the next record right after.
  const Bytes bcd =
      poll_reply(hex_bytes("00 02 01 00 00 00 00 00 01 12 34 56 78 90 12 34 99"
                           " 02 00 00 00 00 00 00 01 02 03 04"));
  auto r = decode(bcd, true, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].card, "12345678901234");
  EXPECT_EQ(r[1].data, "01020304");
  // Characters: 14 bytes.
  const Bytes chars =
      poll_reply(hex_bytes("00 02 01 00 00 00 00 00 01 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 99"
                           " 02 00 00 00 00 00 00 01 02 03 04"));
  r = decode(chars, false, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].card, "ABCDEFGHIJKLMN");
  EXPECT_EQ(r[1].value, "0002");
}

TEST(TkbPollingDecoder, AnFNibbleEndsTheTextButNotTheWalk) {
  const Bytes reply =
      poll_reply(hex_bytes("00 02 01 00 00 00 00 00 01 1F 23 FF"
                           " 02 00 00 00 00 00 01 F1 FF"));  // a high F nibble is a digit
  const auto r = decode(reply, true, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].card, "1");
  EXPECT_EQ(r[1].value, "0002");
  EXPECT_EQ(r[1].card, "F1");
}

TEST(TkbPollingDecoder, CountLayouts) {
  const Bytes record = hex_bytes("01 00 00 00 00 00 00 01 02 03 04");
  Bytes short_form = hex_bytes("00 03");
  Bytes long_form = hex_bytes("00 20 00 02");
  for (int i = 0; i < 3; ++i) short_form.insert(short_form.end(), record.begin(), record.end());
  for (int i = 0; i < 2; ++i) long_form.insert(long_form.end(), record.begin(), record.end());
  EXPECT_EQ(decode(poll_reply(short_form), true, false).size(), 3u);
  const auto r = decode(poll_reply(long_form), true, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].data, "01020304");

  const Bytes reply = poll_reply(long_form);
  EXPECT_EQ(poll_layout(reply.data(), static_cast<int32_t>(reply.size())).first, 13);
  EXPECT_EQ(poll_layout(reply.data(), 12).count, 0);  // count byte 12 not received
}

TEST(TkbPollingDecoder, RecordsPastTheReceivedBytesAreNotReported) {
  // Claims 4 records and carries 1 whole and part of a second.
  const Bytes reply = poll_reply(hex_bytes("00 04 01 00 BB 87 62 35 00 12 34 AB CD 02 00 BB 87 62 35 01 12 34"));
  std::vector<char> out(kPollRecordSize * 4, '#');
  EXPECT_EQ(decode_poll_reply(reply.data(), static_cast<int32_t>(reply.size()), {true, false}, out.data()), 1);
  EXPECT_EQ(out[kPollRecordSize], '#');  // nothing written for the records not decoded

  // A card record whose terminator or extra byte would lie in the CRC.
  EXPECT_EQ(decode(poll_reply(hex_bytes("00 01 01 00 00 00 00 00 01 12 34 FF")), true, true).size(), 0u);
  EXPECT_EQ(decode(poll_reply(hex_bytes("00 01 01 00 00 00 00 00 01 12 34 FF 07")), true, true).size(), 1u);
  EXPECT_EQ(decode(poll_reply(hex_bytes("00 00")), true, false).size(), 0u);
  // Nothing but a header.
  const Bytes tiny = hex_bytes("19 00 01 00");
  EXPECT_EQ(decode_poll_reply(tiny.data(), 4, {true, false}, out.data()), 0);
}

}  // namespace
