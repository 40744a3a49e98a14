// Pushed ZWL frames: the pure decoders, then the receive exports against a scripted channel
// (one frame read, decoded, acknowledged with its sequence byte).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelta.h"
#include "support/scripted.h"
#include "zwl/events.h"

namespace {

using namespace qelta;
using test::Bytes;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

// 5 April 2013, 06:07:08 as a packed date-time word, little-endian.
constexpr uint32_t kApril5 = 13u << 26 | 4u << 22 | 5u << 17 | 6u << 12 | 7u << 6 | 8u;
Bytes word_bytes(uint32_t w) {
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 24)};
}

// A record: address low, high, the date-time word, the event type, then `rest`.
Bytes record(uint8_t low, uint8_t high, uint8_t type, const Bytes& rest) {
  Bytes r = {low, high};
  const Bytes w = word_bytes(kApril5);
  r.insert(r.end(), w.begin(), w.end());
  r.push_back(type);
  r.insert(r.end(), rest.begin(), rest.end());
  return r;
}

// A frame the unit pushes: sequence byte `sequence`, command 0x0501, status `status`.
Bytes pushed(uint8_t sequence, const Bytes& data, uint8_t status = 0x00) {
  Bytes f = {0x02,
             0x19,
             0x91,
             0x07,
             static_cast<uint8_t>(data.size()),
             static_cast<uint8_t>(data.size() >> 8),
             0x00,
             0x00,
             sequence,
             0x05,
             0x01,
             status};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ZwlEvents, AcknowledgementEchoesTheSequenceByte) {
  uint8_t ack[12];
  zwl::build_acknowledgement(0x5A, ack);
  EXPECT_EQ(to_hex(Bytes(ack, ack + 12)), "02 19 91 07 00 00 00 00 5A 05 04 00");
}

TEST(ZwlEvents, RecordsDecodeAddressCardAndSize) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool packed;
    uint32_t log_address;
    const char* card;
    size_t size;
  } cases[] = {
      {"packed digits end at a filler nibble", record(0x05, 0x02, 1, hex_bytes("12 34 5F FF")), true, 205, "12345", 11},
      {"packed, full field of 7 bytes", record(0x01, 0x00, 2, hex_bytes("12 34 56 78 9A BC DE 00")), true, 1,
       "123456789ABCDE", 15},
      {"raw bytes up to 0xFF", record(0x05, 0xF1, 1, hex_bytes("41 42 43 FF")), false, 61701, "ABC", 11},
      {"raw, 14 bytes without 0xFF", record(0x05, 0xF0, 1, Bytes(15, 0x39)), false, 24005, "99999999999999", 22},
      {"raw text ends at a zero byte", record(0x00, 0x00, 1, hex_bytes("41 00 42 FF")), false, 0, "A", 11},
  };
  for (const auto& c : cases) {
    const zwl::EventRecord r = zwl::decode_record(c.bytes, 0, c.packed);
    EXPECT_TRUE(r.complete) << c.what;
    EXPECT_EQ(r.size, c.size) << c.what;
    EXPECT_EQ(zwl::log_address(r), c.log_address) << c.what;
    char text[15];
    zwl::card_text(r, c.packed, text);
    EXPECT_STREQ(text, c.card) << c.what;
  }
  // A card field the frame cuts off, and a value record short of its value.
  EXPECT_FALSE(zwl::decode_record(record(1, 0, 1, hex_bytes("12 34")), 0, true).complete);
  EXPECT_FALSE(zwl::decode_record(record(1, 0, 0, hex_bytes("01 02 03")), 0, true).complete);
  EXPECT_TRUE(zwl::decode_record(record(1, 0, 0, hex_bytes("01 02 03 04")), 0, true).complete);
}

TEST(ZwlEvents, TextRecordsOfABatch) {
  // Selector 2: a count of 3 at offset 12, an unread byte, records from 14 with raw cards.
  const Bytes frame = pushed(
      0x07, concat({hex_bytes("03 EE"), record(0x34, 0x12, 0, hex_bytes("DE AD BE EF")),
                    record(0x02, 0x00, 0x21, hex_bytes("30 31 FF")), record(0x03, 0x00, 0x22, Bytes(15, 0x35))}));
  QeltaZwlEventRecord out[255];
  ASSERT_EQ(zwl::decode_records(frame, 2, out), 3u);
  EXPECT_STREQ(out[0].value, "DEADBEEF");
  EXPECT_STREQ(out[0].date_time, "2013/04/05 06:07:08");
  EXPECT_STREQ(out[0].card, "");
  EXPECT_STREQ(out[0].address, "1234");
  EXPECT_STREQ(out[0].event_type, "00");
  EXPECT_STREQ(out[1].value, "");
  EXPECT_STREQ(out[1].card, "01");
  EXPECT_STREQ(out[1].event_type, "21");
  EXPECT_STREQ(out[2].card, "55555555555555");  // 14 raw bytes: the next record would start 22 on
  static_assert(sizeof(QeltaZwlEventRecord) == 70);

  // A count that claims more than the frame holds: the records within it.
  Bytes claims_five = frame;
  claims_five[12] = 5;
  EXPECT_EQ(zwl::decode_records(claims_five, 2, out), 3u);
  // The last record cut by one byte: two.
  const Bytes cut(frame.begin(), frame.end() - 1);
  EXPECT_EQ(zwl::decode_records(cut, 2, out), 2u);
  // Selector 3: one record behind the flags byte; other selectors: count, unread, flags, records.
  EXPECT_EQ(zwl::decode_records(pushed(1, concat({hex_bytes("01"), record(5, 2, 1, hex_bytes("12 3F FF"))})), 3, out),
            1u);
  EXPECT_STREQ(out[0].card, "123");
  EXPECT_EQ(
      zwl::decode_records(pushed(1, concat({hex_bytes("01 00 01"), record(5, 2, 1, hex_bytes("12 3F FF"))})), 9, out),
      1u);
  EXPECT_STREQ(out[0].card, "123");
}

// --- the exports ---

struct LogOutputs {
  int32_t address = -1, event_type = -1, extra = -1;
  uint32_t value = 0xDEADBEEF, error = 0;
  char date[11], time[9], card[16];
  LogOutputs() {
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    std::memset(card, 'x', sizeof card);
  }
  int32_t receive(ScriptedChannel& ch, int32_t selector) {
    return ksReceiveLog(static_cast<int32_t>(ch.id()), selector, &address, date, time, &event_type, card, &extra,
                        &value, &error, 500);
  }
};

TEST(ZwlReceive, LogIsDecodedThenAcknowledged) {
  ScriptedChannel ch;
  ch.reply(pushed(0x5A, concat({hex_bytes("01"), record(0x05, 0x02, 1, hex_bytes("12 34 5F FF"))})));
  LogOutputs o;
  EXPECT_EQ(o.receive(ch, 3), QELTA_OK);
  EXPECT_EQ(o.address, 205);
  EXPECT_STREQ(o.date, "2013/04/05");
  EXPECT_STREQ(o.time, "06:07:08");
  EXPECT_EQ(o.event_type, 1);
  EXPECT_STREQ(o.card, "12345");
  EXPECT_EQ(o.extra, 0);
  EXPECT_EQ(o.value, 0xDEADBEEFu);  // not a value record
  EXPECT_EQ(ch.trace(), "read 12/500; read 12/500; clear; write 12");
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(to_hex(ch.writes()[0]), "02 19 91 07 00 00 00 00 5A 05 04 00");
}

TEST(ZwlReceive, LogValueRecordsExtraValueAndShortFrames) {
  {  // Event type 0: the value, card text and extra value untouched.
    ScriptedChannel ch;
    ch.reply(pushed(1, concat({hex_bytes("01 00 00"), record(0x01, 0x00, 0, hex_bytes("78 56 34 12"))})));
    LogOutputs o;
    EXPECT_EQ(o.receive(ch, 0), QELTA_OK);
    EXPECT_EQ(o.value, 0x12345678u);
    EXPECT_EQ(o.card[0], 'x');
    EXPECT_EQ(o.extra, -1);
  }
  {  // Flags bit 1 in a 30-byte frame: the extra value is its byte 29.
    ScriptedChannel ch;
    Bytes data = concat({hex_bytes("01 00 02"), record(0x01, 0x00, 1, hex_bytes("41 FF"))});
    data.resize(18, 0x00);
    data.back() = 0x77;
    ch.reply(pushed(2, data));
    LogOutputs o;
    EXPECT_EQ(o.receive(ch, 0), QELTA_OK);
    EXPECT_EQ(o.extra, 0x77);
    EXPECT_STREQ(o.card, "A");
  }
  {  // A 16-byte frame: nothing decoded, the acknowledgement still goes.
    ScriptedChannel ch;
    ch.reply(pushed(3, hex_bytes("01 02 03 04")));
    LogOutputs o;
    EXPECT_EQ(o.receive(ch, 0), QELTA_OK);
    EXPECT_EQ(o.address, -1);
    EXPECT_EQ(o.date[0], 'x');
    ASSERT_EQ(ch.writes().size(), 1u);
    EXPECT_EQ(ch.writes()[0][8], 3);
  }
}

TEST(ZwlReceive, AFailedReadIsNotAcknowledgedAndAFailedAcknowledgementIsReturned) {
  {
    ScriptedChannel ch;  // the unit's status byte 0x02
    ch.reply(pushed(4, concat({hex_bytes("01"), record(5, 2, 1, hex_bytes("12 FF"))}), 0x02));
    LogOutputs o;
    EXPECT_EQ(o.receive(ch, 3), QELTA_ERR_ZWL_STATUS_2);
    EXPECT_EQ(o.address, -1);
    EXPECT_TRUE(ch.writes().empty());
  }
  {
    ScriptedChannel ch;  // nothing comes
    QeltaZwlEventRecord records[255];
    int32_t count = -1;
    uint32_t error = 0;
    EXPECT_EQ(ksReceiveRecord(static_cast<int32_t>(ch.id()), 2, records, &count, &error, 50), QELTA_ERR_TIMEOUT);
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(ch.writes().empty());
  }
  {
    ScriptedChannel ch;  // a cut frame is not acknowledged either
    const Bytes whole = pushed(5, concat({hex_bytes("01"), record(5, 2, 1, hex_bytes("12 FF"))}));
    ch.reply(Bytes(whole.begin(), whole.end() - 2));
    LogOutputs o;
    EXPECT_EQ(o.receive(ch, 3), QELTA_ERR_SHORT_REPLY);
    EXPECT_TRUE(ch.writes().empty());
  }
  {
    ScriptedChannel ch;  // the acknowledgement's write fails after the outputs were written
    ch.reply(pushed(6, concat({hex_bytes("01"), record(5, 2, 1, hex_bytes("12 FF"))})));
    ch.script().write_result = core::Status::Transfer;
    LogOutputs o;
    EXPECT_EQ(o.receive(ch, 3), QELTA_ERR_TRANSFER);
    EXPECT_EQ(o.address, 205);
  }
  {
    ScriptedChannel ch;  // a failed clear: nothing written
    ch.reply(pushed(7, hex_bytes("00")));
    ch.script().purge_result = 5;
    uint32_t status = 0, error = 0;
    EXPECT_EQ(ksReceiveDoorStatus(static_cast<int32_t>(ch.id()), &status, &error, 50), 5);
    EXPECT_TRUE(ch.writes().empty());
  }
}

TEST(ZwlReceive, RecordBatchesDoorStatusAndUserDumps) {
  {
    ScriptedChannel ch;
    ch.reply(pushed(0x10, concat({hex_bytes("02 00"), record(1, 0, 0x21, hex_bytes("30 FF")),
                                  record(2, 0, 0x22, hex_bytes("31 FF"))})));
    QeltaZwlEventRecord records[255];
    int32_t count = 0;
    uint32_t error = 0;
    EXPECT_EQ(ksReceiveRecord(static_cast<int32_t>(ch.id()), 2, records, &count, &error, 50), QELTA_OK);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(records[1].card, "1");
    EXPECT_EQ(ch.writes().at(0)[8], 0x10);
  }
  {  // A count of 0: 1010 after the acknowledgement.
    ScriptedChannel ch;
    ch.reply(pushed(0x11, hex_bytes("00 00 00 00 00")));
    QeltaZwlEventRecord records[255];
    int32_t count = -1;
    uint32_t error = 0;
    EXPECT_EQ(ksReceiveRecord(static_cast<int32_t>(ch.id()), 2, records, &count, &error, 50), QELTA_ERR_NO_RECORDS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ch.writes().size(), 1u);
  }
  {  // A 13-byte door status frame: the byte at 12, zero-extended.
    ScriptedChannel ch;
    ch.reply(pushed(0x12, hex_bytes("A5")));
    uint32_t status = 0, error = 0;
    EXPECT_EQ(ksReceiveDoorStatus(static_cast<int32_t>(ch.id()), &status, &error, 50), QELTA_OK);
    EXPECT_EQ(status, 0xA5u);
    ch.reply(pushed(0x13, hex_bytes("01 02 03 04")));
    EXPECT_EQ(ksReceiveDoorStatus(static_cast<int32_t>(ch.id()), &status, &error, 50), QELTA_OK);
    EXPECT_EQ(status, 0x04030201u);
    EXPECT_EQ(ch.writes().size(), 2u);
  }
  {  // User dumps: the data behind the header when there are more than 2 bytes of it.
    ScriptedChannel ch;
    ch.reply(pushed(0x14, hex_bytes("01 02 03")));
    std::vector<uint8_t> out(65588, 0xEE);
    int32_t length = -1;
    uint32_t error = 0;
    EXPECT_EQ(ksReceiveAllUserRecord(static_cast<int32_t>(ch.id()), out.data(), &length, &error, 50), QELTA_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + 4)), "01 02 03 EE");
    ch.reply(pushed(0x15, hex_bytes("09 09")));
    length = -1;
    EXPECT_EQ(ksReceiveAllUserRecord(static_cast<int32_t>(ch.id()), out.data(), &length, &error, 50), QELTA_OK);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(out[0], 0x01);
  }
}

TEST(ZwlReceive, AcknowledgementExport) {
  ScriptedChannel ch;
  EXPECT_EQ(ksReceiveACK(static_cast<int32_t>(ch.id()), 0x15A), QELTA_OK);
  EXPECT_EQ(ch.trace(), "clear; write 12");
  EXPECT_EQ(to_hex(ch.writes()[0]), "02 19 91 07 00 00 00 00 5A 05 04 00");
}

}  // namespace
