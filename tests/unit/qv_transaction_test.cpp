// The QV exchange and commands against a scripted port on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qelta.h"
#include "qelta/codecs.h"
#include "support/scripted.h"

namespace qelta::test {
namespace {

// Drives the QV exports against a scripted port: a test queues replies or failures, calls an
// export and then compares the result code, the outputs, the written frame and the trace of
// channel operations. The exchange behind them clears the port, waits, writes, waits again and
// reads, with at most one further read when the end byte has not arrived. The QvSet tests pin down
// that sequence, the command tests the request data, read capacity and limits of each export, and
// the polling tests the decoded records. Replies must be queued before the call.
void* handle(const ScriptedChannel& ch) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ch.id())); }
int32_t id(const ScriptedChannel& ch) { return static_cast<int32_t>(ch.id()); }

// A controller reply: 19 00 01 00 00 00 02 status command n data crc 03.
Bytes reply(uint8_t status, const Bytes& data = {}, bool good_crc = true) {
  // Byte 7 is the status and byte 9 the number of data bytes. With the CRC and the end byte an
  // empty reply is 13 bytes long.
  Bytes r = {0x19, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, status, 0x00, static_cast<uint8_t>(data.size())};
  for (uint8_t b : data) r.push_back(b);
  // The CRC covers everything from the first byte to the last data byte and is sent low byte
  // first.
  const uint16_t crc = good_crc ? core::crc16_arc(r.data(), static_cast<int32_t>(r.size())) : 0xDEAD;
  r.push_back(static_cast<uint8_t>(crc));
  r.push_back(static_cast<uint8_t>(crc >> 8));
  r.push_back(0x03);
  return r;
}

// The data bytes of a written request (between byte 10 and the CRC).
Bytes request_data(const Bytes& frame) { return Bytes(frame.begin() + 10, frame.end() - 3); }

// The address goes out low byte first (02 01). Byte 8 is the data length plus one, for the
// command, and byte 7 its complement: 01 and FE when there is no data.
TEST(QvSet, RequestFrameAndPauses) {
  ScriptedChannel ch;
  ch.reply(reply(0x00));
  // length carries the read capacity in and the received length out.
  int32_t length = 100, error = -1;
  uint8_t buf[101];
  EXPECT_EQ(ksQVSet(handle(ch), 0x0102, 0x30, nullptr, 0, buf, &length, &error, 5), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 1u);
  const Bytes& w = ch.writes()[0];
  EXPECT_EQ(to_hex(Bytes(w.begin(), w.begin() + 10)), to_hex(hex_bytes("19 00 02 01 00 00 02 FE 01 30")));
  const uint16_t crc = core::crc16_arc(w.data(), 10);
  EXPECT_EQ(w[10], crc & 0xFF);
  EXPECT_EQ(w[11], crc >> 8);
  EXPECT_EQ(w[12], 0x03);
  // The timeout of 5 reaches the channel as 10, while the larger ones used below pass through
  // unchanged.
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 200; read 100/10");
  EXPECT_EQ(length, 13);
  // error is not written unless the device reports an error number.
  EXPECT_EQ(error, -1);
}

// The 16-byte reply is cut after byte 7. The second read is given the room that is left: 65600 - 7
// = 65593.
TEST(QvSet, TwoPiecesAreJoined) {
  ScriptedChannel ch;
  const Bytes full = reply(0x00, {0xAA, 0xBB, 0xCC});
  ch.reply_in_pieces(full, {7});
  // A capacity of 0 stands for 65600, as the trace shows, so the buffer has to be that large;
  // static keeps it off the stack.
  int32_t length = 0, error = 0;
  static uint8_t buf[65601];
  EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 500), QELTA_OK);
  EXPECT_EQ(length, static_cast<int32_t>(full.size()));
  EXPECT_EQ(to_hex(Bytes(buf, buf + length)), to_hex(full));
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 200; read 65600/500; sleep 300; read 65593/500");
}

// The cuts deliver the reply in three pieces, of which the exchange reads two. The received length
// is checked first, then the end byte, and length reports the bytes that did arrive in both cases.
TEST(QvSet, OnlyOneFurtherRead) {
  const Bytes full = reply(0x00, {1, 2, 3});  // 16 bytes
  struct Case {
    std::vector<size_t> cuts;
    int32_t code;
    int32_t length;
  } cases[] = {
      {{5, 10}, QELTA_ERR_NO_DATA, 10},   // 10 bytes after two reads: too short
      {{8, 14}, QELTA_ERR_END_BYTE, 14},  // long enough, but the end byte is still on its way
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply_in_pieces(full, c.cuts);
    int32_t length = 64, error = 0;
    uint8_t buf[65];
    EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), c.code);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 200; read 64/50; sleep 300; read " +
                              std::to_string(64 - c.cuts[0]) + "/50");
  }
}

// The reply carries DEAD in place of its CRC and the result is still success, so the CRC of a
// reply has no influence here.
TEST(QvSet, WrongCrcIsAccepted) {
  ScriptedChannel ch;
  ch.reply(reply(0x00, {0x42}, false));
  int32_t length = 40, error = 0;
  uint8_t buf[41];
  EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), QELTA_OK);
  EXPECT_EQ(length, 14);
}

// Status 1 takes its error number from the first two data bytes, low byte first: 34 12 is 0x1234.
// The same data is present in the other cases and must be ignored there. A status of 7 counts as
// success.
TEST(QvSet, StatusBytes) {
  struct Case {
    uint8_t status;
    int32_t code;
    int32_t error;
  } cases[] = {
      {0x00, QELTA_OK, -1},           {0x01, QELTA_ERR_DEVICE_ERROR, 0x1234}, {0x02, QELTA_ERR_CRC, -1},
      {0x03, QELTA_ERR_STATUS_3, -1}, {0x04, QELTA_ERR_STATUS_4, -1},         {0x07, QELTA_OK, -1},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(reply(c.status, {0x34, 0x12}));
    int32_t length = 40, error = -1;
    uint8_t buf[41];
    EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), c.code) << int(c.status);
    EXPECT_EQ(error, c.error) << int(c.status);
  }
}

TEST(QvSet, DataLengthLimit) {
  static uint8_t data[65541];
  {
    ScriptedChannel ch;
    int32_t length = 40, error = 0;
    uint8_t buf[41];
    EXPECT_EQ(ksQVSet(handle(ch), 1, 2, data, 65541, buf, &length, &error, 50), QELTA_ERR_STATUS_3);
    // An empty trace: the length is checked before the port is even cleared.
    EXPECT_EQ(ch.trace(), "");
    EXPECT_EQ(length, 40);
  }
  ScriptedChannel ch;
  ch.reply(reply(0x00));
  int32_t length = 40, error = 0;
  uint8_t buf[41];
  EXPECT_EQ(ksQVSet(handle(ch), 1, 2, data, 65540, buf, &length, &error, 50), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 1u);
  // 65540 data bytes plus 13 for the frame.
  EXPECT_EQ(ch.writes()[0].size(), 65553u);
  EXPECT_EQ(ch.writes()[0][8], 0x05);  // 65541 modulo 256
  // The complement of 05.
  EXPECT_EQ(ch.writes()[0][7], 0xFA);
}

TEST(QvSet, ChannelCodesEndTheExchange) {
  {
    ScriptedChannel ch;
    ch.fail(core::Status::Timeout);
    int32_t length = 40, error = 0;
    uint8_t buf[41];
    // Nothing arrived, so length still holds the capacity that was passed in.
    EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), QELTA_ERR_TIMEOUT);
    EXPECT_EQ(length, 40);
  }
  {
    // The further read times out: its code comes back, the first piece is counted.
    ScriptedChannel ch;
    const Bytes whole = reply(0x00);
    // Six bytes arrive and no further reply is queued, so the second read runs into the timeout.
    ch.reply(Bytes(whole.begin(), whole.begin() + 6));
    int32_t length = 40, error = 0;
    uint8_t buf[41];
    EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), QELTA_ERR_TIMEOUT);
    EXPECT_EQ(length, 6);
  }
  {
    ScriptedChannel ch;
    ch.script().purge_result = 9;
    int32_t length = 40, error = 0;
    uint8_t buf[41];
    // The code from clearing the port is returned as it is, and the request is not sent.
    EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), 9);
    EXPECT_TRUE(ch.writes().empty());
  }
  int32_t length = 40, error = 0;
  uint8_t buf[41];
  // 300 is not a channel number that can be used; the call ends before any exchange.
  EXPECT_EQ(ksQVSet(reinterpret_cast<void*>(uintptr_t{300}), 1, 2, nullptr, 0, buf, &length, &error, 50),
            QELTA_ERR_CHANNEL);
}

// The buffer is full after the first read, so there is no room to ask for more and the missing end
// byte is reported at once.
TEST(QvSet, FullCapacityWithoutEndByteIsNotReadFurther) {
  ScriptedChannel ch;
  Bytes r = reply(0x00, {1, 2, 3});
  r.back() = 0x00;
  ch.reply(r);
  int32_t length = static_cast<int32_t>(r.size()), error = 0;
  uint8_t buf[32];
  EXPECT_EQ(ksQVSet(handle(ch), 1, 2, nullptr, 0, buf, &length, &error, 50), QELTA_ERR_END_BYTE);
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 200; read 16/50");
}

// ---- Commands: request data, reply capacity, limits ----

struct CommandCase {
  const char* name;
  // std::function, because some of the lambdas capture local data of the test.
  std::function<int32_t(int32_t channel)> call;
  uint8_t command;
  const char* data;  // hex of the request data
  // Looked up in the trace as the size of the first read.
  int32_t capacity;
};

// Shared by the cases below. Some exports take request data from g_buffer and g_length and write
// the reply to the same place, so such a case sets them just before its call.
uint8_t g_buffer[1024];
int32_t g_length;
int32_t g_error;

// Each export is called once and must put its command in byte 9, its data from byte 10 on, and ask
// for its own reply size. The authorization list is a count byte followed by 23-byte records.
TEST(QvCommands, RequestDataAndCapacity) {
  qeltaQVAuthorization two[2] = {{1, "1234", 2, 3, 0x04030201, 0x08070605}, {9, "", 0, 0, 0, 0}};
  // The option numbers follow the card directly in memory, so a missing terminator must not pull
  // them into the card.
  std::memcpy(two[1].card, "ABCDEFGHIJKL", 12);  // all 12 bytes, no terminator
  const uint32_t key[3] = {0x34333231, 0, 0};
  const uint8_t three[3] = {0xA1, 0xA2, 0xA3};
  const CommandCase cases[] = {
      {"initialize", [](int32_t c) { return ksQVInitialize(c, 1, 0x1FF, &g_error, 50); }, 0x01, "FF", 20},
      {"get info", [](int32_t c) { return ksQVGetInfo(c, 1, g_buffer, &g_length, &g_error, 50); }, 0x02, "", 40},
      {"add two", [&](int32_t c) { return ksQVAddAuthorization(c, 1, 2, two, &g_error, 50); }, 0x03,
       "02 01 31 32 33 34 00 00 00 00 00 00 00 00 02 03 01 02 03 04 05 06 07 08"
       " 09 41 42 43 44 45 46 47 48 49 4A 4B 4C 00 00 00 00 00 00 00 00 00 00",
       20},
      {"delete", [&](int32_t c) { return ksQVDeleteAuthorization(c, 1, key, &g_error, 50); }, 0x04,
       "31 32 33 34 00 00 00 00 00 00 00 00", 20},
      {"query", [&](int32_t c) { return ksQVQueryAuthorization(c, 1, key, g_buffer, &g_length, &g_error, 50); }, 0x05,
       "31 32 33 34 00 00 00 00 00 00 00 00", 128},
      {"delete all", [](int32_t c) { return ksQVDeleteAllAuthorization(c, 1, &g_error, 50); }, 0x06, "", 20},
      {"write table", [&](int32_t c) { return ksQVWriteTable(c, 1, three, 3, &g_error, 50); }, 0x07, "A1 A2 A3", 20},
      {"read table pads to 4",
       [](int32_t c) {
         // The 0x77 lies past the length of 2. It must not be sent: the padding to four bytes is
         // zeros.
         g_buffer[0] = 1, g_buffer[1] = 2, g_buffer[2] = 0x77, g_length = 2;
         return ksQVReadTable(c, 1, g_buffer, &g_length, &g_error, 50);
       },
       0x08, "01 02 00 00", 280},
      {"read table sends only 4",
       [](int32_t c) {
         // Six bytes are offered and four go out.
         for (int i = 0; i < 6; ++i) g_buffer[i] = static_cast<uint8_t>(i + 1);
         g_length = 6;
         return ksQVReadTable(c, 1, g_buffer, &g_length, &g_error, 50);
       },
       0x08, "01 02 03 04", 280},
      {"matrix write",
       [](int32_t c) {
         // Two entries of three bytes each. The 99 does not appear in the request.
         const uint8_t e[6] = {1, 2, 3, 4, 5, 6};
         return ksQVMatrixWriteTable(c, 1, 2, e, 99, &g_error, 50);
       },
       0x09, "02 01 02 03 04 05 06", 20},
      {"matrix read",
       [](int32_t c) {
         // One entry of two bytes, half of what the buffer could show: a matrix read sends two
         // bytes per entry, a matrix write three.
         g_buffer[0] = 7, g_buffer[1] = 8;
         return ksQVMatrixReadTable(c, 1, 1, g_buffer, &g_length, &g_error, 50);
       },
       0x0A, "01 07 08", 240},
      {"write parameter", [&](int32_t c) { return ksQVWriteParameter(c, 1, three, 2, &g_error, 50); }, 0x0B, "A1 A2",
       20},
      {"read parameter",
       [](int32_t c) {
         g_buffer[0] = 5, g_length = 1;
         return ksQVReadParameter(c, 1, g_buffer, &g_length, &g_error, 50);
       },
       0x0C, "05 00 00 00", 280},
      {"device info", [](int32_t c) { return ksQVReadDeviceInfo(c, 1, g_buffer, &g_length, &g_error, 50); }, 0x0D, "",
       40},
      {"set time", [](int32_t c) { return ksQVSetTime(c, 1, "201305175", "083059", &g_error, 50); }, 0x0E,
       "13 05 17 05 08 30 59", 20},
      {"release alarm", [](int32_t c) { return ksQVReleaseAlarm(c, 1, 3, &g_error, 50); }, 0x10, "03", 20},
      {"public floor", [&](int32_t c) { return ksQVPublicFloor(c, 1, 3, three, 0, &g_error, 50); }, 0x12, "A1 A2 A3",
       20},
      {"set reader", [&](int32_t c) { return ksQVSetReader(c, 1, 1, 2, three, 3, &g_error, 50); }, 0x13,
       "01 04 02 A1 A2 A3", 65600},
      {"sub",
       [&](int32_t c) {
         // The length is passed by pointer, and the command byte itself is an argument of this
         // export.
         const int32_t n = 2;
         return ksQVSub(c, 1, 0x20, three, &n, g_buffer, &g_length, &g_error, 50);
       },
       0x20, "A1 A2", 240},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    // An empty success reply is enough for each of these exports to return OK.
    ch.reply(reply(0x00));
    EXPECT_EQ(c.call(id(ch)), QELTA_OK) << c.name;
    ASSERT_EQ(ch.writes().size(), 1u) << c.name;
    const Bytes& w = ch.writes()[0];
    EXPECT_EQ(w[9], c.command) << c.name;
    EXPECT_EQ(to_hex(request_data(w)), to_hex(hex_bytes(c.data))) << c.name;
    EXPECT_NE(ch.trace().find("read " + std::to_string(c.capacity) + "/50"), std::string::npos)
        << c.name << ": " << ch.trace();
  }
}

// Each case lies one step outside a limit, or below zero. LargestRequestsFit holds the accepted
// side for several of them, so a changed limit has to be changed in both.
TEST(QvCommands, LimitsRefuseBeforeSending) {
  static uint8_t big[1024];
  static qeltaQVAuthorization many[256];
  const int32_t n281 = 281;
  const CommandCase cases[] = {
      {"write table 245", [](int32_t c) { return ksQVWriteTable(c, 1, big, 245, &g_error, 50); }, 0, "", 0},
      {"read table 245",
       [](int32_t c) {
         // length is an input here as well: it gives the amount of request data, and the limit
         // applies to it.
         g_length = 245;
         return ksQVReadTable(c, 1, big, &g_length, &g_error, 50);
       },
       0, "", 0},
      {"read parameter 281",
       [](int32_t c) {
         g_length = 281;
         return ksQVReadParameter(c, 1, big, &g_length, &g_error, 50);
       },
       0, "", 0},
      {"matrix write 82", [](int32_t c) { return ksQVMatrixWriteTable(c, 1, 82, big, 0, &g_error, 50); }, 0, "", 0},
      {"matrix write -1", [](int32_t c) { return ksQVMatrixWriteTable(c, 1, -1, big, 0, &g_error, 50); }, 0, "", 0},
      {"matrix read 256", [](int32_t c) { return ksQVMatrixReadTable(c, 1, 256, big, &g_length, &g_error, 50); }, 0, "",
       0},
      {"add 256", [](int32_t c) { return ksQVAddAuthorization(c, 1, 256, many, &g_error, 50); }, 0, "", 0},
      {"add -1", [](int32_t c) { return ksQVAddAuthorization(c, 1, -1, many, &g_error, 50); }, 0, "", 0},
      {"public floor 281", [](int32_t c) { return ksQVPublicFloor(c, 1, 281, big, 0, &g_error, 50); }, 0, "", 0},
      {"set reader 278", [](int32_t c) { return ksQVSetReader(c, 1, 1, 2, big, 278, &g_error, 50); }, 0, "", 0},
      {"sub 281", [&](int32_t c) { return ksQVSub(c, 1, 0x20, big, &n281, g_buffer, &g_length, &g_error, 50); }, 0, "",
       0},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    EXPECT_EQ(c.call(id(ch)), QELTA_ERR_LIMIT) << c.name;
    // The refusal comes before the port is touched, so there is no clear in the trace either.
    EXPECT_EQ(ch.trace(), "") << c.name;
  }
}

// The sizes follow from the entries plus their leading bytes: 1 + 81 * 3 = 244, 1 + 255 * 2 = 511,
// 1 + 255 * 23 = 5866 and 3 + 277 = 280.
TEST(QvCommands, LargestRequestsFit) {
  static uint8_t big[1024];
  static qeltaQVAuthorization many[255];
  struct Case {
    const char* name;
    std::function<int32_t(int32_t)> call;
    size_t data_bytes;
  } cases[] = {
      {"matrix write 81", [](int32_t c) { return ksQVMatrixWriteTable(c, 1, 81, big, 0, &g_error, 50); }, 244},
      {"matrix read 255", [](int32_t c) { return ksQVMatrixReadTable(c, 1, 255, big, &g_length, &g_error, 50); }, 511},
      {"add 255", [](int32_t c) { return ksQVAddAuthorization(c, 1, 255, many, &g_error, 50); }, 1 + 255 * 23},
      {"set reader 277", [](int32_t c) { return ksQVSetReader(c, 1, 1, 2, big, 277, &g_error, 50); }, 280},
      {"public floor 280", [](int32_t c) { return ksQVPublicFloor(c, 1, 280, big, 0, &g_error, 50); }, 280},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(reply(0x00));
    EXPECT_EQ(c.call(id(ch)), QELTA_OK) << c.name;
    ASSERT_EQ(ch.writes().size(), 1u) << c.name;
    EXPECT_EQ(request_data(ch.writes()[0]).size(), c.data_bytes) << c.name;
  }
}

// The data handed out is the smaller of the count in byte 9 and what was received. The first four
// output bytes are zeroed before the copy, so a short answer leaves zeros up to byte 4 and touches
// nothing after that.
TEST(QvCommands, UnpackIsBoundByTheBytesReceived) {
  struct Case {
    const char* name;
    Bytes reply;
    int32_t length;
  } cases[] = {
      {"as the count says", reply(0x00, {1, 2, 3, 4, 5}), 5},
      {"count 0 leaves 4 zero bytes", reply(0x00), 0},
      {"a count above the data received is cut",
       [] {
         Bytes r = reply(0x00, {1, 2, 3});
         // The frame is 16 bytes long, 13 of them overhead, so three data bytes are left whatever
         // the count says.
         r[9] = 200;
         return r;
       }(),
       3},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(c.reply);
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    int32_t length = -1;
    EXPECT_EQ(ksQVGetInfo(id(ch), 1, out, &length, &g_error, 50), QELTA_OK) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    for (int32_t i = c.length; i < 4; ++i) EXPECT_EQ(out[i], 0) << c.name;
    // The first byte that must be untouched: number 4 after a short answer, otherwise the one
    // after the data.
    EXPECT_EQ(out[c.length < 4 ? 4 : c.length], 0xEE) << c.name;
  }
}

// buffer and length hold the request on entry. They are overwritten after a successful exchange,
// so on a device error the caller still has them and can repeat the call.
TEST(QvCommands, FailedReadLeavesOutputs) {
  ScriptedChannel ch;
  ch.reply(reply(0x01, {0x03, 0x00}));
  uint8_t buffer[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  int32_t length = 2, error = 0;
  EXPECT_EQ(ksQVReadTable(id(ch), 1, buffer, &length, &error, 50), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 3);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(buffer[0], 9);
}

// This export zeroes the first four output bytes before the exchange, so they are lost even when
// it fails. The length is still written on success alone.
TEST(QvCommands, SubClearsItsOutputFirst) {
  ScriptedChannel ch;
  ch.reply(reply(0x03));
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const uint8_t data[1] = {1};
  const int32_t n = 1;
  int32_t length = -1;
  EXPECT_EQ(ksQVSub(id(ch), 1, 0x21, data, &n, out, &length, &g_error, 50), QELTA_ERR_STATUS_3);
  EXPECT_EQ(to_hex(Bytes(out, out + 5)), "00 00 00 00 09");
  EXPECT_EQ(length, -1);
}

// The fourth clock byte is the weekday. It follows the date as a digit between two spaces, 13
// characters in all, so date needs 14 bytes and time 9.
TEST(QvCommands, GetTime) {
  {
    ScriptedChannel ch;
    ch.reply(reply(0x00, hex_bytes("13 05 17 05 08 30 59")));
    char date[14], time[9];
    EXPECT_EQ(ksQVGetTime(id(ch), 1, date, time, &g_error, 50), QELTA_OK);
    EXPECT_STREQ(date, "2013/05/17 5 ");
    EXPECT_STREQ(time, "08:30:59");
  }
  // A reply without the seven clock bytes.
  ScriptedChannel ch;
  ch.reply(reply(0x00, hex_bytes("13 05 17")));
  char date[14] = "keep", time[9] = "keep";
  // The exchange itself succeeds, but three bytes are no clock reading, so neither text is
  // changed.
  EXPECT_EQ(ksQVGetTime(id(ch), 1, date, time, &g_error, 50), QELTA_ERR_NO_DATA);
  EXPECT_STREQ(date, "keep");
  EXPECT_STREQ(time, "keep");
}

// ---- Polling ----

Bytes poll_reply(uint8_t status, const Bytes& data) {
  Bytes r = reply(status, data);
  // Changed after the CRC was computed, so the CRC no longer matches the frame. The polling tests
  // work with that because the exchange does not compare it.
  r[6] = 0x10;
  return r;
}

// Records are 72 bytes apart, with the value at 0, the time at 12, the card at 32, the record byte
// at 52 and the kind at 62. The caller provides room for 255 of them, as the export is given no
// capacity.
TEST(QvPolling, TypedPollRequestAndRecords) {
  ScriptedChannel ch;
  ch.reply(poll_reply(0x00, hex_bytes("02 07 BB 87 62 35 00 01 02 03 00 00 00 00 00 00 00 00 00"
                                      " 01 BB 87 62 35 05 41 42 43 FF")));
  static char records[72 * 255];
  int32_t count = -1, error = 0;
  EXPECT_EQ(ksQVPolling(id(ch), 0x0102, 0x33, records, &count, &error, 5), QELTA_OK);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(records + 0, "010203");
  EXPECT_STREQ(records + 12, "2013/05/17 08:30:59");
  EXPECT_STREQ(records + 52, "07");
  EXPECT_STREQ(records + 72 + 32, "ABC");
  EXPECT_STREQ(records + 72 + 62, "05");
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 10)),
            to_hex(hex_bytes("19 00 02 01 00 00 10 FE 01 33")));
  // Clearing, pauses and the raised timeout are those of ksQVSet, with a capacity of 1024.
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 200; read 1024/10");
}

TEST(QvPolling, NoRecordsAndFailures) {
  static char records[72 * 255];
  {
    ScriptedChannel ch;
    ch.reply(poll_reply(0x00, {0x00}));
    int32_t count = -1, error = 0;
    // A valid reply without records has its own code, and count is set to 0.
    EXPECT_EQ(ksQVPolling(id(ch), 1, 1, records, &count, &error, 50), QELTA_ERR_NO_RECORDS);
    EXPECT_EQ(count, 0);
  }
  {
    ScriptedChannel ch;
    ch.reply(poll_reply(0x02, {0x03, 0x01}));
    int32_t count = -1, error = 0;
    // The status is examined before the data, so the 03 in the count position is not taken for
    // three records and count keeps its -1.
    EXPECT_EQ(ksQVPolling(id(ch), 1, 1, records, &count, &error, 50), QELTA_ERR_CRC);
    EXPECT_EQ(count, -1);
  }
}

}  // namespace
}  // namespace qelta::test
