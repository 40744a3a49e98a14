// The TKB command exports and the KR unit exports over a scripted port: the request data each
// sends, the refusals made before sending, and how replies are unpacked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelta.h"
#include "tkb_replies.h"

namespace {

using namespace qelta::test;

// Calls the exports against a ScriptedChannel and compares the bytes written, the return code and
// the outputs. Replies are queued before the call, and sent() then turns the single request into
// hex text, so one comparison covers the command, its data and the number of writes. tkb_reply()
// supplies the count byte in front of the data, while tkb_frame() takes the payload raw, for
// replies whose count is wrong or absent. Refusals are proved by an empty trace or write list, and
// outputs are filled with a marker beforehand so that untouched bytes show. Most blocks open their
// own channel, because sent() expects exactly one write on it.
int32_t id(ScriptedChannel& ch) { return static_cast<int32_t>(ch.id()); }

// The command byte and data of the one request written.
std::string sent(ScriptedChannel& ch) {
  // Any other number of writes yields a text such as "writes: 0", which matches no expected string
  // and avoids indexing an empty list.
  if (ch.writes().size() != 1) return "writes: " + std::to_string(ch.writes().size());
  const Bytes& w = ch.writes()[0];
  // A request without data leaves the separator and its trailing space, as in "08 | ", and the
  // expected strings must keep that space.
  return to_hex({w[9]}) + " | " + to_hex(request_data(w));
}

TEST(TkbTables, ReadTableLimitsAndRequest) {
  uint8_t out[256];
  int32_t err = 0;
  {
    ScriptedChannel ch;
    // length is both the size asked for and the size returned. Table 6 allows 240, so 241 is
    // refused before the port is touched, and the caller's value stays as it was.
    int32_t length = 241;
    EXPECT_EQ(ksTKBReadTable(id(ch), 1, 6, out, &length, &err, 100), QELTA_ERR_LIMIT);
    EXPECT_EQ(ch.trace(), "");
    EXPECT_EQ(length, 241);
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({0xA1, 0xA2, 0xA3}));
    int32_t length = 240;
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(ksTKBReadTable(id(ch), 1, 6, out, &length, &err, 100), QELTA_OK);
    // D3 82 is the code sent for table 6, and 240 follows as F0 with a 00 behind it.
    EXPECT_EQ(sent(ch), "0A | D3 82 F0 00");
    EXPECT_NE(ch.trace().find("read 640/100"), std::string::npos);
    EXPECT_EQ(length, 3);
    // One zero byte is written after the three received, and the fill beyond it survives, so the
    // caller's buffer needs room for more than the returned length.
    EXPECT_EQ(to_hex(Bytes(out, out + 5)), "A1 A2 A3 00 EE");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    int32_t length = 240;
    EXPECT_EQ(ksTKBReadTable(id(ch), 1, 300, out, &length, &err, 100), QELTA_OK);
    // An id without a code of its own travels as itself, low byte first: 300 = 0x012C gives 2C 01.
    // The 240-byte limit still applies to it, as the next call shows.
    EXPECT_EQ(sent(ch), "0A | 2C 01 F0 00");
    length = 241;
    EXPECT_EQ(ksTKBReadTable(id(ch), 1, 300, out, &length, &err, 100), QELTA_ERR_LIMIT);
  }
  {
    ScriptedChannel ch;  // only the low 8 bits of a length travel
    ch.reply(tkb_reply({}));
    int32_t length = 19200;
    EXPECT_EQ(ksTKBReadTable(id(ch), 1, 2, out, &length, &err, 100), QELTA_OK);
    // 19200 = 0x4B00, so its low byte is 00 and the request carries 00 00 as the length. The limit
    // check works on the full value, which table 2 accepts.
    EXPECT_EQ(sent(ch), "0A | 01 0F 00 00");
  }
}

TEST(TkbTables, WriteTablesAndTheirLimits) {
  int32_t err = 0;
  const Bytes data(300, 0x5C);
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(ksTKBWriteTable(id(ch), 1, 2, data.data(), 300, &err, 100), QELTA_OK);
    // The length 300 = 0x012C is sent as 2C 00, yet all 300 data bytes follow it.
    Bytes expected = hex_bytes("01 0F 2C 00");
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(to_hex(request_data(ch.writes().at(0))), to_hex(expected));
    EXPECT_EQ(ch.writes()[0][9], 0x09);
  }
  {
    ScriptedChannel ch;
    // The buffer holds 19201 bytes, so each length passed below is backed by real data. No reply
    // is queued because none of these calls may reach the port.
    const Bytes big(19201);
    EXPECT_EQ(ksTKBWriteTable(id(ch), 1, 2, big.data(), 19201, &err, 100), QELTA_ERR_LIMIT);
    EXPECT_EQ(ksTKBWriteTable(id(ch), 1, 7, big.data(), 181, &err, 100), QELTA_ERR_LIMIT);
    EXPECT_EQ(ksTKBMatrixWriteTable(id(ch), 1, big.data(), 303, &err, 100), QELTA_ERR_LIMIT);
    EXPECT_TRUE(ch.writes().empty());
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    const Bytes matrix(302, 0x3C);
    EXPECT_EQ(ksTKBMatrixWriteTable(id(ch), 1, matrix.data(), 302, &err, 100), QELTA_OK);
    // The matrix write sends the caller's bytes bare, without the code and length bytes that a
    // table write puts in front.
    EXPECT_EQ(request_data(ch.writes().at(0)), matrix);
    EXPECT_EQ(ch.writes()[0][9], 0x0B);
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({0x07}));
    uint8_t out[256];
    // Unlike in ksTKBReadTable, the length passed in does not bound the request: it starts at 0
    // and comes back as the 1 byte received.
    int32_t length = 0;
    const uint8_t request[2] = {0x10, 0x01};
    EXPECT_EQ(ksTKBMatrixReadTable(id(ch), 1, request, 2, out, &length, &err, 100), QELTA_OK);
    EXPECT_EQ(sent(ch), "0C | 10 01");
    EXPECT_EQ(length, 1);
  }
}

TEST(TkbUnpack, CountByteAndWhatWasReceived) {
  uint8_t out[256];
  int32_t err = 0, length = -1;
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(ksTKBReadParamenter(id(ch), 1, out, &length, &err, 100), QELTA_OK);
    EXPECT_EQ(length, 0);
    // Even an empty reply clears the first four bytes of the output; the fifth keeps its fill.
    EXPECT_EQ(to_hex(Bytes(out, out + 5)), "00 00 00 00 EE");
    EXPECT_EQ(sent(ch), "01 | ");
  }
  {
    ScriptedChannel ch;  // a count byte claiming more than the reply carries copies only what came
    // The count byte C8 claims 200 bytes but three follow, so the length comes back as 3.
    ch.reply(tkb_frame(0x00, hex_bytes("C8 01 02 03")));
    EXPECT_EQ(ksTKBGetInfo(id(ch), 1, out, &length, &err, 100), QELTA_OK);
    EXPECT_EQ(length, 3);
  }
  {
    ScriptedChannel ch;  // on failure nothing is written
    ch.reply(tkb_reply({0x05, 0x00}, 0x01));
    std::memset(out, 0xEE, sizeof out);
    length = -1;
    EXPECT_EQ(ksTKBReadPollingID(id(ch), 1, out, &length, &err, 100), QELTA_ERR_DEVICE_ERROR);
    // The error value is taken from the failed reply's data, low byte first: 05 00 is 5. It is
    // stored although the length and the output buffer are not.
    EXPECT_EQ(err, 5);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(out[0], 0xEE);
  }
}

TEST(TkbUsers, DeleteQueryAndInsertRequests) {
  int32_t err = 0;
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(ksTKBDeleteUserRecord(id(ch), 1, 0, 10, "12345678", &err, 100), QELTA_OK);
    EXPECT_EQ(sent(ch), "06 | 31 32 33 34 35 36 37 38 00 00");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({0x11, 0x12, 0x3F}));
    uint8_t out[256];
    int32_t length = 0;
    EXPECT_EQ(ksTKBQueryUserRecord(id(ch), 1, 1, 6, "123", out, &length, &err, 100), QELTA_OK);
    EXPECT_EQ(sent(ch), "07 | 12 3F FF");
    EXPECT_NE(ch.trace().find("read 128/100"), std::string::npos);
    EXPECT_EQ(length, 3);
    // Keys above the 128-byte work area are refused.
    EXPECT_EQ(ksTKBQueryUserRecord(id(ch), 1, 0, 129, "1", out, &length, &err, 100), QELTA_ERR_LIMIT);
    EXPECT_EQ(ksTKBDeleteUserRecord(id(ch), 1, 1, 300, "1", &err, 100), QELTA_ERR_LIMIT);
    EXPECT_EQ(ch.writes().size(), 1u);
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(ksTKBDeleteAllUserRecord(id(ch), 1, &err, 100), QELTA_OK);
    EXPECT_EQ(sent(ch), "08 | ");
  }
}

// Gives an 11-byte record: the leading byte, 6 card bytes, 3 bytes for the second field including
// its count, and one option byte. An option_byte of 225 leaves that byte out, while option_low 3
// and option_high 1 combine as 3 + 1 * 4 = 07.
QeltaTkbUser user(const char* card) {
  QeltaTkbUser u{};
  u.leading_byte = 0x01;
  u.card_format = 0;
  u.card_length = 6;
  std::strncpy(u.card, card, sizeof u.card);
  u.second_size = 3;
  std::strcpy(u.second, "9");
  u.option_byte = 225;
  u.option_low = 3;
  u.option_high = 1;
  return u;
}

TEST(TkbUsers, InsertBuildsEachRecordInAZeroedArea) {
  int32_t err = 0;
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    const QeltaTkbUser users[2] = {user("AB"), user("XYZ")};
    EXPECT_EQ(ksTKBInsertMultiUserRecord(id(ch), 1, 2, users, &err, 100), QELTA_OK);
    EXPECT_EQ(sent(ch), "05 | 02 01 41 42 00 00 00 00 01 09 00 07 01 58 59 5A 00 00 00 01 09 00 07");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(ksTKBInsertMultiUserRecord(id(ch), 1, 0, nullptr, &err, 100), QELTA_OK);
    EXPECT_EQ(sent(ch), "05 | 00");
  }
  {
    ScriptedChannel ch;
    std::vector<QeltaTkbUser> many(256, user("1"));
    EXPECT_EQ(ksTKBInsertMultiUserRecord(id(ch), 1, 256, many.data(), &err, 100), QELTA_ERR_LIMIT);
    many[1].extra_length = 65;  // beyond the description's 64-byte area
    EXPECT_EQ(ksTKBInsertMultiUserRecord(id(ch), 1, 2, many.data(), &err, 100), QELTA_ERR_LIMIT);
    many[1].extra_length = 0;
    many[1].card_length = 127;  // 1 + 127 + 3 + 1 > 128
    EXPECT_EQ(ksTKBInsertMultiUserRecord(id(ch), 1, 2, many.data(), &err, 100), QELTA_ERR_LIMIT);
    EXPECT_TRUE(ch.writes().empty());
  }
  {
    ScriptedChannel ch;  // a card text filling its 20-byte area without a terminator
    ch.reply(tkb_reply({}));
    QeltaTkbUser u = user("");
    std::memset(u.card, '7', sizeof u.card);
    u.card_length = 0;
    EXPECT_EQ(ksTKBInsertMultiUserRecord(id(ch), 1, 1, &u, &err, 100), QELTA_OK);
    EXPECT_EQ(request_data(ch.writes().at(0)).size(), 1u + 1 + 20 + 3 + 1);
  }
}

TEST(TkbConfig, RequestDataOfTheWrites) {
  struct Case {
    const char* name;
    int32_t (*call)(int32_t channel);
    const char* sent;
  } cases[] = {
      {"time", [](int32_t c) { return ksTKBWriteTime(c, 1, "201305175", "083059", nullptr, 100); },
       "15 | 13 05 17 05 08 30 59"},
      {"polling time-out", [](int32_t c) { return ksTKBWritePollingIDTimeout(c, 1, 300, nullptr, 100); }, "11 | 2C 01"},
      {"anti", [](int32_t c) { return ksTKBWriteAnti(c, 1, 0x102, nullptr, 100); }, "17 | 02"},
      {"initial", [](int32_t c) { return ksTKBInitial(c, 1, 7, nullptr, 100); }, "03 | 07"},
      {"device",
       [](int32_t c) {
         const uint8_t d[2] = {0xAA, 0xBB};
         return ksTKBWriteDevice(c, 1, 1, 2, 6, d, 2, nullptr, 100);
       },
       "19 | 01 00 02 00 06 02 00 AA BB"},
      {"parameters",
       [](int32_t c) {
         const uint8_t d[3] = {1, 2, 3};
         return ksTKBWriteParamenter(c, 1, d, 3, nullptr, 100);
       },
       "02 | 01 02 03"},
      {"other parameters",
       [](int32_t c) {
         const uint8_t d[1] = {9};
         return ksTKBWriteOtherParamenter(c, 1, d, 1, nullptr, 100);
       },
       "0D | 09"},
      {"polling id",
       [](int32_t c) {
         const uint8_t d[2] = {0, 5};
         return ksTKBWritePollingID(c, 1, d, 2, nullptr, 100);
       },
       "0F | 00 05"},
      {"search",
       [](int32_t c) {
         uint8_t out[256];
         int32_t n = 0;
         return ksTKBSearchDevice(c, 1, 3, 4, out, &n, nullptr, 100);
       },
       "13 | 03 04"},
      {"device read",
       [](int32_t c) {
         uint8_t out[256];
         int32_t n = 0;
         return ksTKBReadDevice(c, 1, 1, 2, 100, out, &n, nullptr, 100);
       },
       "1A | 01 00 02 00 64"},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(c.call(id(ch)), QELTA_OK) << c.name;
    EXPECT_EQ(sent(ch), c.sent) << c.name;
  }
}

TEST(TkbConfig, WriteDeviceRefusesMoreThanItsWorkArea) {
  ScriptedChannel ch;
  ch.reply(tkb_reply({}));
  const Bytes data(274, 0x01);
  EXPECT_EQ(ksTKBWriteDevice(id(ch), 1, 1, 2, 6, data.data(), 274, nullptr, 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_TRUE(ch.writes().empty());
  EXPECT_EQ(ksTKBWriteDevice(id(ch), 1, 1, 2, 6, data.data(), 273, nullptr, 100), QELTA_OK);
  EXPECT_EQ(request_data(ch.writes().at(0)).size(), 280u);
}

TEST(TkbConfig, ReadsOfFixedFields) {
  int32_t value = -1;
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({0x2C, 0x01}));
    EXPECT_EQ(ksTKBReadPollingIDTimeout(id(ch), 1, &value, nullptr, 100), QELTA_OK);
    EXPECT_EQ(value, 300);
    EXPECT_EQ(sent(ch), "12 | ");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({0x81}));
    EXPECT_EQ(ksTKBReadAnti(id(ch), 1, &value, nullptr, 100), QELTA_OK);
    // The byte is widened without sign, so 0x81 reads as 129 and not as a negative number.
    EXPECT_EQ(value, 0x81);
  }
  {
    ScriptedChannel ch;  // a reply that ends before the field is too short, and writes nothing
    ch.reply(tkb_frame(0x00, {}));
    // A count byte and one data byte: enough for a one-byte field, but the time-out needs two.
    ch.reply(tkb_frame(0x00, {0x00, 0x05}));
    value = -1;
    EXPECT_EQ(ksTKBReadAnti(id(ch), 1, &value, nullptr, 100), QELTA_ERR_SHORT_REPLY);
    EXPECT_EQ(ksTKBReadPollingIDTimeout(id(ch), 1, &value, nullptr, 100), QELTA_ERR_SHORT_REPLY);
    EXPECT_EQ(value, -1);
  }
  // Sized exactly for the texts: 13 characters and a terminator for the date, 8 and a terminator
  // for the time.
  char date[14], time[9];
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply(hex_bytes("13 05 17 05 08 30 59")));
    EXPECT_EQ(ksTKBReadTime(id(ch), 1, date, time, nullptr, 100), QELTA_OK);
    EXPECT_STREQ(date, "2013/05/17 5 ");
    EXPECT_STREQ(time, "08:30:59");
    EXPECT_EQ(sent(ch), "16 | ");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}, 0x03));
    std::strcpy(date, "keep");
    EXPECT_EQ(ksTKBReadTime(id(ch), 1, date, time, nullptr, 100), QELTA_ERR_STATUS_3);
    EXPECT_STREQ(date, "keep");
  }
}

TEST(TkbPolling, RecordsAndCounts) {
  std::vector<char> records(70 * 255, '#');
  int32_t count = -1, err = 0;
  {
    ScriptedChannel ch;
    ch.reply(tkb_frame(0x00, hex_bytes("00 02 01 00 BB 87 62 35 00 12 34 AB CD 02 01 BB 87 62 35 04 30 31 32 FF 2A")));
    EXPECT_EQ(ksTKBPolling(id(ch), 1, 0x20, records.data(), &count, 0, 1, &err, 100), QELTA_OK);
    EXPECT_EQ(count, 2);
    EXPECT_NE(ch.trace().find("read 1024/100"), std::string::npos);
    const char* second = records.data() + 70;
    EXPECT_STREQ(second, "002A");
    EXPECT_STREQ(second + 10, "2013/05/17 08:30:59");
    EXPECT_STREQ(second + 30, "012");
    EXPECT_STREQ(second + 50, "0102");
    EXPECT_STREQ(second + 60, "04");
    EXPECT_EQ(records[140], '#');
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_frame(0x00, hex_bytes("00 00")));
    EXPECT_EQ(ksTKBPolling(id(ch), 1, 0x20, records.data(), &count, 1, 0, &err, 100), QELTA_ERR_NO_RECORDS);
    EXPECT_EQ(count, 0);
  }
  {
    ScriptedChannel ch;  // the short status-0x00 reply of an idle controller
    ch.reply(tkb_frame(0x00, {}));
    count = -1;
    EXPECT_EQ(ksTKBPolling(id(ch), 1, 0x20, records.data(), &count, 1, 0, &err, 100), QELTA_ERR_NO_RECORDS);
    EXPECT_EQ(count, 0);
  }
  {
    ScriptedChannel ch;  // a failed poll leaves the outputs alone
    ch.reply(tkb_reply({}, 0x04));
    count = -1;
    EXPECT_EQ(ksTKBPolling(id(ch), 1, 0x20, records.data(), &count, 1, 0, &err, 100), QELTA_ERR_STATUS_4);
    EXPECT_EQ(count, -1);
  }
}

TEST(KrUnits, WritesPackTheirItems) {
  struct Case {
    const char* name;
    int32_t (*call)(int32_t channel);
    const char* sent;
  } cases[] = {
      {"pulse", [](int32_t c) { return krWriteRelayPulseTime(c, 1, 1, 2, 2, 5, nullptr, 100); },
       "19 | 01 00 02 00 07 03 00 02 F4 01"},
      {"door sensor time", [](int32_t c) { return krWriteDoorSensorTime(c, 1, 1, 2, 700, nullptr, 100); },
       "19 | 01 00 02 00 13 02 00 70 11"},
      {"sensor", [](int32_t c) { return krWriteSensor(c, 1, 1, 2, 0x1234, nullptr, 100); },
       "19 | 01 00 02 00 06 02 00 34 12"},
      {"door relay", [](int32_t c) { return krWriteDoorRelay(c, 1, 1, 2, 1, nullptr, 100); },
       "19 | 01 00 02 00 15 01 00 01"},
      {"alarm relay", [](int32_t c) { return krWriteAlarmRelay(c, 1, 0x101, 2, 0, nullptr, 100); },
       "19 | 01 00 02 00 17 01 00 00"},
      {"reader", [](int32_t c) { return krWriteReaderStatus(c, 1, 1, 2, 0x0102, nullptr, 100); },
       "19 | 01 00 02 00 32 02 00 02 01"},
      {"time", [](int32_t c) { return krWriteTime(c, 1, 1, 2, "201305175", "083059", nullptr, 100); },
       "19 | 01 00 02 00 0D 07 00 13 05 17 05 08 30 59"},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(c.call(id(ch)), QELTA_OK) << c.name;
    EXPECT_EQ(sent(ch), c.sent) << c.name;
  }
}

TEST(KrUnits, ReadsStoreOnlyValuesOfTheirSize) {
  int32_t value = -1;
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply(hex_bytes("78 56 34 12")));
    EXPECT_EQ(krReadMiare(id(ch), 1, 1, 2, &value, nullptr, 100), QELTA_OK);
    EXPECT_EQ(value, 0x12345678);
    EXPECT_EQ(sent(ch), "1A | 01 00 02 00 36");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply(hex_bytes("78 56 34")));
    value = -1;
    EXPECT_EQ(krReadMiare(id(ch), 1, 1, 2, &value, nullptr, 100), QELTA_OK);
    // Three bytes do not make the four-byte value, so the output is cleared to 0 while the call
    // still returns OK. A caller cannot tell this from a genuine 0 by the return code.
    EXPECT_EQ(value, 0);
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({0x83}));
    EXPECT_EQ(krReadRelayStatus(id(ch), 1, 1, 2, &value, nullptr, 100), QELTA_OK);
    EXPECT_EQ(value, 0x83);
    EXPECT_EQ(sent(ch), "1A | 01 00 02 00 03");
  }
  {
    ScriptedChannel ch;  // a failure still leaves the cleared value
    ch.reply(tkb_reply({0x10, 0x00}, 0x01));
    value = -1;
    int32_t err = 0;
    EXPECT_EQ(krReadSensorStatus(id(ch), 1, 1, 2, &value, &err, 100), QELTA_ERR_DEVICE_ERROR);
    EXPECT_EQ(value, 0);
    // The first two data bytes of a failed reply, 10 00, are the error value, low byte first.
    EXPECT_EQ(err, 0x10);
  }
  char date[14], time[9];
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply(hex_bytes("13 05 17 05 08 30 59")));
    EXPECT_EQ(krReadTime(id(ch), 1, 1, 2, date, time, nullptr, 100), QELTA_OK);
    EXPECT_STREQ(date, "2013/05/17 5 ");
    EXPECT_STREQ(time, "08:30:59");
    EXPECT_EQ(sent(ch), "1A | 01 00 02 00 0C");
  }
  {
    ScriptedChannel ch;
    // Six of the seven clock bytes: the call succeeds, but both texts come back empty and no
    // partial time is formed.
    ch.reply(tkb_reply(hex_bytes("13 05 17 05 08 30")));
    EXPECT_EQ(krReadTime(id(ch), 1, 1, 2, date, time, nullptr, 100), QELTA_OK);
    EXPECT_STREQ(date, "");
    EXPECT_STREQ(time, "");
  }
  uint8_t info[49];
  {
    ScriptedChannel ch;
    // One byte short of the 49 expected, so nothing is copied and the fill stays, although the
    // call returns OK.
    ch.reply(tkb_reply(Bytes(48, 0x41)));
    std::memset(info, 0xEE, sizeof info);
    EXPECT_EQ(krReadInfo(id(ch), 1, 1, 2, info, nullptr, 100), QELTA_OK);
    EXPECT_EQ(info[0], 0xEE);
  }
  {
    ScriptedChannel ch;
    // Exactly 49 bytes is the size that gets copied.
    ch.reply(tkb_reply(Bytes(49, 0x41)));
    EXPECT_EQ(krReadInfo(id(ch), 1, 1, 2, info, nullptr, 100), QELTA_OK);
    EXPECT_EQ(Bytes(info, info + 49), Bytes(49, 0x41));
    EXPECT_EQ(sent(ch), "1A | 01 00 02 00 64");
  }
}

}  // namespace
