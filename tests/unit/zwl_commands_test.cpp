// ZWL user commands, configuration and BLX commands against a scripted channel: the request
// bytes each sends and what each takes from the reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelta.h"
#include "support/scripted.h"

namespace {

using namespace qelta;
using test::Bytes;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

Bytes frame(uint8_t status, const Bytes& data = {}) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  Bytes f = {0x02, 0x19, 0x91, 0x07, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0, 0, 0, 0, status};
  for (uint8_t b : data) f.push_back(b);
  return f;
}

// The command code and data of a request.
std::string request(const ScriptedChannel& ch, size_t i = 0) {
  // Bytes 9 and 10 are the command code and the data starts at 12. A request without data ends in
  // "|" with no blank after it, as the expected texts do. A missing request makes at() throw,
  // which fails the test.
  const Bytes& w = ch.writes().at(i);
  return to_hex(Bytes(w.begin() + 9, w.begin() + 11)) + " |" +
         (w.size() > 12 ? " " + to_hex(Bytes(w.begin() + 12, w.end())) : std::string());
}

int32_t id(const ScriptedChannel& ch) { return static_cast<int32_t>(ch.id()); }

TEST(ZwlUsers, SingleRecordCommands) {
  const uint8_t tail[] = {0xAA, 0xBB};
  struct Case {
    const char* what;
    int32_t (*call)(int32_t, const uint8_t*, uint32_t*);
    const char* expected;
  } cases[] = {
      {"insert",
       [](int32_t c, const uint8_t* t, uint32_t* e) {
         return ksInsertUserRecord(c, 1, 1, 0, "12345678", 3, "", 0, 0, 0, "", 1, "20130405", "20141231", 0, 2, 3, 2, t,
                                   e, 100);
       },
       "02 01 | 01 12 34 56 78 00 00 00 1A 85 1D 9F 00 0E AA BB"},
      {"update",
       [](int32_t c, const uint8_t* t, uint32_t* e) {
         return ksUpdateUserRecord(c, 2, 0, 4, "AB", 4, "1234", 3, 1, 0x55, "", 0, "", "", 225, 225, 0, 1, t, e, 100);
       },
       "02 03 | 02 41 42 00 00 04 12 34 00 01 55 00 AA"},
      {"delete, text ID",
       [](int32_t c, const uint8_t*, uint32_t* e) { return ksDeleteUserRecord(c, 0, 10, "ABC", e, 100); },
       "02 02 | 41 42 43 00 00 00 00 00 00 00"},
      {"delete, hex ID",
       [](int32_t c, const uint8_t*, uint32_t* e) { return ksDeleteUserRecord(c, 1, 8, "12345678", e, 100); },
       "02 02 | 12 34 56 78"},
      {"delete all", [](int32_t c, const uint8_t*, uint32_t* e) { return ksDeleteAllUserRecord(c, e, 100); },
       "02 06 |"},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(frame(0x00));
    uint32_t error = 0;
    EXPECT_EQ(c.call(id(ch), tail, &error), QELTA_OK) << c.what;
    EXPECT_EQ(request(ch), c.expected) << c.what;
  }
}

TEST(ZwlUsers, OverlongRecordOrIdIsRefusedBeforeSending) {
  ScriptedChannel ch;
  uint32_t error = 0;
  EXPECT_EQ(
      ksInsertUserRecord(id(ch), 1, 0, 200, "X", 3, "", 0, 0, 0, "", 0, "", "", 225, 225, 0, 0, nullptr, &error, 100),
      QELTA_ERR_LIMIT);
  EXPECT_EQ(ksUpdateUserRecord(id(ch), 1, 1, 8, "12345678", 3, "", 2, 2, 0, "long", 0, "", "", 225, 225, 0, 0, nullptr,
                               &error, 100),
            QELTA_ERR_LIMIT);
  EXPECT_EQ(ksDeleteUserRecord(id(ch), 0, 129, "A", &error, 100), QELTA_ERR_LIMIT);
  uint8_t out[115];
  int32_t length = 0;
  EXPECT_EQ(ksQueryUserRecord(id(ch), 0, 129, "A", out, &length, &error, 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(ch.trace(), "");
}

TEST(ZwlUsers, QueryCopiesAtMost115Bytes) {
  ScriptedChannel ch;
  Bytes data(130);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ch.reply(frame(0x00, data));
  uint8_t out[130];
  std::memset(out, 0xEE, sizeof out);
  int32_t length = 0;
  uint32_t error = 0;
  EXPECT_EQ(ksQueryUserRecord(id(ch), 1, 8, "12345678", out, &length, &error, 100), QELTA_OK);
  EXPECT_EQ(request(ch), "02 04 | 12 34 56 78");
  EXPECT_EQ(ch.trace(), "clear; write 16; sleep 200; read 12/100; read 115/100; read 15/100");
  EXPECT_EQ(length, 115);
  // The whole buffer: the first 115 data bytes, nothing past them.
  Bytes expected(data.begin(), data.begin() + 115);
  expected.resize(sizeof out, 0xEE);
  EXPECT_EQ(Bytes(out, out + sizeof out), expected);

  ch.clear_trace();
  ch.reply(frame(0x01, hex_bytes("02 00")));
  length = -5;
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ksQueryUserRecord(id(ch), 1, 8, "12345678", out, &length, &error, 100), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 2u);
  EXPECT_EQ(length, -5);
  EXPECT_EQ(out[0], 0xEE);
}

// Makes a small user record: head byte 1, a hex ID and a two-byte field 02 99. A value of 225
// leaves a byte out, so passing it as byte_x drops that byte from the request, and byte_y_low is
// left out in each element made here.
QeltaZwlUser element(const char* id_text, int32_t byte_x) {
  QeltaZwlUser e{};
  e.head = 1;
  e.id_format = 1;
  // strncpy adds no terminator when the text fills the slot, which the structure allows; the
  // initialisation above has zeroed the rest.
  std::strncpy(e.id_text, id_text, sizeof e.id_text);
  e.digit_width = 2;
  std::strncpy(e.digit_text, "99", sizeof e.digit_text);
  e.byte_x = byte_x;
  e.byte_y_low = 225;
  return e;
}

TEST(ZwlUsers, BulkInsertsCountThenRecords) {
  const QeltaZwlUser users[2] = {element("0A0B", 7), element("0C", 225)};
  {
    ScriptedChannel ch;
    ch.reply(frame(0x00));
    uint32_t error = 0;
    EXPECT_EQ(ksInsertAllUserRecord(id(ch), 2, users, &error, 100), QELTA_OK);
    // The count takes four bytes, low byte first. The records follow with no separator: 01 0A 0B
    // 02 99 07, then 01 0C 02 99, which is one byte shorter because its byte_x is 225.
    EXPECT_EQ(request(ch), "02 05 | 02 00 00 00 01 0A 0B 02 99 07 01 0C 02 99");
  }
  {
    ScriptedChannel ch;
    ch.reply(frame(0x00));
    uint32_t error = 0;
    EXPECT_EQ(ksInsertMultiUserRecord(id(ch), 2, users, &error, 100), QELTA_OK);
    // The same records as above, but the count is a single byte.
    EXPECT_EQ(request(ch), "02 0F | 02 01 0A 0B 02 99 07 01 0C 02 99");
  }
  {
    ScriptedChannel ch;
    ch.reply(frame(0x00)).reply(frame(0x00));
    uint32_t error = 0;
    // With a count of 0 a null array is accepted and the request still goes out, holding just the
    // count in the width of its command.
    EXPECT_EQ(ksInsertMultiUserRecord(id(ch), 0, nullptr, &error, 100), QELTA_OK);
    EXPECT_EQ(request(ch), "02 0F | 00");
    EXPECT_EQ(ksInsertAllUserRecord(id(ch), 0, nullptr, &error, 100), QELTA_OK);
    EXPECT_EQ(request(ch, 1), "02 05 | 00 00 00 00");
  }
}

TEST(ZwlUsers, BulkInsertLimits) {
  std::vector<QeltaZwlUser> many(600, element("01020304", 225));
  ScriptedChannel ch;
  uint32_t error = 0;
  // 255 is the largest number that fits this command's one-byte count.
  EXPECT_EQ(ksInsertMultiUserRecord(id(ch), 256, many.data(), &error, 100), QELTA_ERR_LIMIT);

  // 600 records of 110 bytes pass 65600 bytes: refused while composing.
  for (auto& e : many) e.digit_width = 110 - 5;
  // 600 * 110 + 4 count bytes is 66004. The next call has 596 * 110 + 4 = 65564, which passes the
  // first limit and meets the second, so the two refusals have different codes.
  EXPECT_EQ(ksInsertAllUserRecord(id(ch), 600, many.data(), &error, 100), QELTA_ERR_LIMIT);
  // 596 of them make 65564 bytes: within the work area, above the frame's 65540.
  EXPECT_EQ(ksInsertAllUserRecord(id(ch), 596, many.data(), &error, 100), QELTA_ERR_DATA_TOO_LONG);
  // An element whose tail length runs past its own slot.
  many[1].tail_length = 65;
  EXPECT_EQ(ksInsertMultiUserRecord(id(ch), 2, many.data(), &error, 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(ch.trace(), "");
}

TEST(ZwlUsers, ElementTextsEndAtTheirSlots) {
  QeltaZwlUser e = element("", 225);
  e.id_format = 0;
  // The request must hold the 20 characters of the slot and nothing from the field behind it. The
  // ID width is 0 here, so the length comes from the text itself.
  std::memset(e.id_text, 'A', sizeof e.id_text);  // no terminator inside the slot
  ScriptedChannel ch;
  ch.reply(frame(0x00));
  uint32_t error = 0;
  EXPECT_EQ(ksInsertMultiUserRecord(id(ch), 1, &e, &error, 100), QELTA_OK);
  EXPECT_EQ(request(ch), "02 0F | 01 01 " + to_hex(Bytes(20, 0x41)) + " 02 99");
}

TEST(ZwlConfig, RequestsOfTheCommands) {
  struct Case {
    const char* what;
    int32_t (*call)(int32_t, uint32_t*);
    const char* expected;
  } cases[] = {
      {"on-line", [](int32_t c, uint32_t* e) { return ksIsZWLOnLine(c, e, 100); }, "01 00 |"},
      {"initialise", [](int32_t c, uint32_t* e) { return ksInitialZWL(c, 0x1A5, e, 100); }, "01 05 | A5"},
      {"parameters",
       [](int32_t c, uint32_t* e) {
         const uint8_t d[] = {1, 2, 3};
         return ksWriteParamenter(c, d, 3, e, 100);
       },
       "02 07 | 01 02 03"},
      {"polling ID",
       [](int32_t c, uint32_t* e) {
         const uint8_t d[] = {9, 8};
         return ksSetDeivePollingID(c, d, 2, e, 100);
       },
       "03 01 | 09 08"},
      {"polling time-out 300", [](int32_t c, uint32_t* e) { return ksSetZWLPollingTimeout(c, 300, e, 100); },
       "03 03 | 2C 01"},
      {"clock", [](int32_t c, uint32_t* e) { return ksWriteZWLDateTime(c, "201304055", "060708", e, 100); },
       "03 07 | 13 04 05 05 06 07 08"},
      {"write device",
       [](int32_t c, uint32_t* e) {
         const uint8_t d[] = {0xAA, 0xBB};
         return ksWriteDevice(c, 0x0102, 3, 4, d, 2, e, 100);
       },
       "04 01 | 02 01 03 00 04 02 00 AA BB"},
      {"BLX on/off", [](int32_t c, uint32_t* e) { return ksBLXAlarmOnOff(c, 2, 0x0102, 0x0304, e, 100); },
       "04 04 | 02 00 02 01 04 03"},
      {"BLX release", [](int32_t c, uint32_t* e) { return ksBLXAlarmRelease(c, 1, 5, e, 100); }, "04 03 | 01 00 05"},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(frame(0x00));
    uint32_t error = 0;
    EXPECT_EQ(c.call(id(ch), &error), QELTA_OK) << c.what;
    EXPECT_EQ(request(ch), c.expected) << c.what;
    EXPECT_EQ(ch.trace(), "clear; write " + std::to_string(ch.writes()[0].size()) + "; sleep 200; read 12/100")
        << c.what;
  }
}

TEST(ZwlConfig, RefusedArgumentsSendNothing) {
  ScriptedChannel ch;
  uint32_t error = 0;
  const Bytes data(256, 1);
  // 256 is one above the accepted length; the call at the end of this test shows that 255 goes
  // through.
  EXPECT_EQ(ksWriteDevice(id(ch), 1, 0, 0, data.data(), 256, &error, 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksWriteDevice(id(ch), 1, 0, 0, data.data(), -1, &error, 100), QELTA_ERR_LIMIT);
  // The date needs nine characters, the last being the day of the week, and the time six. Each of
  // these two calls is one character short in one of them.
  EXPECT_EQ(ksWriteZWLDateTime(id(ch), "20130405", "060708", &error, 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksWriteZWLDateTime(id(ch), "201304055", "06070", &error, 100), QELTA_ERR_LIMIT);
  // One byte above the 65540 that a frame can hold. This gives the data-too-long code and not the
  // limit code of the argument checks.
  const Bytes big(65541, 0);
  EXPECT_EQ(ksWriteParamenter(id(ch), big.data(), 65541, &error, 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "");

  ch.reply(frame(0x00));
  EXPECT_EQ(ksWriteDevice(id(ch), 1, 0, 0, data.data(), 255, &error, 100), QELTA_OK);
  // 12 header bytes, 7 of address, parameters and length, then the data.
  EXPECT_EQ(ch.writes()[0].size(), 12u + 7 + 255);
}

// Every reply-data command: zeroes the head of the buffer, copies the data, stores the length.
TEST(ZwlConfig, ReplyDataCommands) {
  struct Case {
    const char* what;
    int32_t (*call)(int32_t, uint8_t*, int32_t*, uint32_t*);
    const char* expected;
  } cases[] = {
      {"info", [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksGetZWLInfo(c, o, n, e, 100); }, "01 06 |"},
      {"parameters", [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksReadParamenter(c, o, n, e, 100); },
       "02 08 |"},
      {"polling ID",
       [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksGetDeivePollingID(c, o, n, e, 100); }, "03 02 |"},
      {"search",
       [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksSearchZWLDevice(c, 1, 0x1FF, o, n, e, 100); },
       "03 05 | 01 FF"},
      {"device type",
       [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksGetZWLDeviceType(c, o, n, e, 100); }, "03 06 |"},
      {"read device",
       [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksReadDevice(c, 0x0102, 3, 4, o, n, e, 100); },
       "04 02 | 02 01 03 00 04"},
      {"BLX status",
       [](int32_t c, uint8_t* o, int32_t* n, uint32_t* e) { return ksBLXAlarmGetStatus(c, 2, o, n, e, 100); },
       "04 05 | 02 00"},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(frame(0x00, hex_bytes("0A 0B 0C"))).reply(frame(0x00)).reply(frame(0x04));
    uint8_t out[300];
    std::memset(out, 0xEE, sizeof out);
    int32_t length = -1;
    uint32_t error = 0;
    EXPECT_EQ(c.call(id(ch), out, &length, &error), QELTA_OK) << c.what;
    EXPECT_EQ(request(ch), c.expected) << c.what;
    EXPECT_EQ(length, 3) << c.what;
    EXPECT_EQ(to_hex(Bytes(out, out + 5)), "0A 0B 0C 00 EE") << c.what;

    EXPECT_EQ(c.call(id(ch), out, &length, &error), QELTA_OK) << c.what;  // header only
    EXPECT_EQ(length, 0) << c.what;

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(c.call(id(ch), out, &length, &error), QELTA_ERR_ZWL_STATUS_4) << c.what;
    EXPECT_EQ(length, 0) << c.what;
    EXPECT_EQ(out[0], 0xEE) << c.what;
  }
}

TEST(ZwlConfig, ReplyDataStaysWithin267Bytes) {
  ScriptedChannel ch;
  ch.reply(frame(0x00, Bytes(400, 0x77)));
  uint8_t out[400];
  std::memset(out, 0xEE, sizeof out);
  int32_t length = 0;
  uint32_t error = 0;
  EXPECT_EQ(ksReadParamenter(id(ch), out, &length, &error, 100), QELTA_OK);
  // A longer reply is cut and still counts as success. The length gives the bytes copied, not the
  // 400 that the controller sent, and the byte at 267 must stay untouched.
  EXPECT_EQ(length, 267);
  EXPECT_EQ(out[266], 0x77);
  EXPECT_EQ(out[267], 0xEE);
}

TEST(ZwlConfig, ClockTexts) {
  ScriptedChannel ch;
  ch.reply(frame(0x00, hex_bytes("13 04 05 05 06 07 08")));
  // Larger than the text needs, and filled with 'x', so that a write past its end can be seen.
  char date[20];
  char time[12];
  std::memset(date, 'x', sizeof date);
  std::memset(time, 'x', sizeof time);
  uint32_t error = 0;
  EXPECT_EQ(ksReadZWLDateTime(id(ch), date, time, &error, 100), QELTA_OK);
  EXPECT_EQ(request(ch), "03 08 |");
  // The day of the week is padded to two places, which explains the trailing blank. The text is
  // thus 13 characters and a terminator, whatever the digit count.
  EXPECT_STREQ(date, "2013/04/05 5 ");
  EXPECT_STREQ(time, "06:07:08");

  // A day-of-the-week byte of two digits stays within the 14 bytes of the text.
  ch.reply(frame(0x00, hex_bytes("13 04 05 12 06 07 08")));
  std::memset(date, 'x', sizeof date);
  EXPECT_EQ(ksReadZWLDateTime(id(ch), date, time, &error, 100), QELTA_OK);
  EXPECT_STREQ(date, "2013/04/05 12");
  EXPECT_EQ(date[14], 'x');

  // A reply without the seven clock bytes.
  ch.reply(frame(0x00, hex_bytes("13 04 05 05 06 07")));
  // Six bytes, one short of a clock. The refill lets the check below show that no partial date is
  // written.
  std::memset(date, 'x', sizeof date);
  EXPECT_EQ(ksReadZWLDateTime(id(ch), date, time, &error, 100), QELTA_ERR_NO_DATA);
  EXPECT_EQ(date[0], 'x');
}

TEST(ZwlConfig, PollingTimeoutRead) {
  ScriptedChannel ch;
  ch.reply(frame(0x00, hex_bytes("2C 01"))).reply(frame(0x00, hex_bytes("2C"))).reply(frame(0x01, hex_bytes("05 00")));
  int32_t value = -1;
  uint32_t error = 0;
  EXPECT_EQ(ksGetZWLPollingTimeout(id(ch), &value, &error, 100), QELTA_OK);
  EXPECT_EQ(request(ch), "03 04 |");
  EXPECT_EQ(value, 300);
  value = -1;
  EXPECT_EQ(ksGetZWLPollingTimeout(id(ch), &value, &error, 100), QELTA_ERR_NO_DATA);
  EXPECT_EQ(ksGetZWLPollingTimeout(id(ch), &value, &error, 100), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 5u);
  EXPECT_EQ(value, -1);
}

}  // namespace
