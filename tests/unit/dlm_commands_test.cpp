#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dlm_replies.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::dlm {
namespace {

using test::Bytes;
using test::dlm_reply;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

// The request from its kind byte to the end of its data.
std::string request_body(const Bytes& request) { return to_hex(Bytes(request.begin() + 4, request.end() - 3)); }

// Six different values, so that a shifted or reordered copy shows.
const uint8_t kBlock[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};

TEST(DlmReaderCommands, WriteRequests) {
  const std::string long_text(254, 'x');
  struct Case {
    const char* name;
    std::function<int32_t(int32_t)> call;
    const char* body;
  } cases[] = {
      {"SetStatus", [](int32_t c) { return dlmSetStatus(c, 1, 0x12, 0x134, 500); }, "01 FC 03 04 12 34"},
      {"SetReleaseCode", [](int32_t c) { return dlmSetReleaseCode(c, 1, "ABC", 500); }, "01 FB 04 16 41 42 43"},
      {"SetReleaseCode empty", [](int32_t c) { return dlmSetReleaseCode(c, 1, "", 500); }, "01 FE 01 16"},
      {"SetReleaseCode null", [](int32_t c) { return dlmSetReleaseCode(c, 1, nullptr, 500); }, "01 FE 01 16"},
      {"SetLedBuzzer", [](int32_t c) { return dlmSetLedBuzzer(c, 1, 0x101, 0x02, 500); }, "01 FA 05 17 00 00 01 02"},
      {"SetDuplexTime", [](int32_t c) { return dlmSetDuplexTime(c, 1, 0x105, 500); }, "01 FD 02 18 05"},
      {"SetReadCardParameter",
       [](int32_t c) { return dlmSetReadCardParameter(c, 1, 1, 2, 0x13, 0x25, 5, kBlock, 500); },
       "01 F4 0B 36 01 35 05 02 B1 B2 B3 B4 B5 B6"},
      {"SetFingerParameter", [](int32_t c) { return dlmSetFingerParameter(c, 1, 7, 8, kBlock, 500); },
       "01 F6 09 37 07 08 B1 B2 B3 B4 B5 B6"},
      {"SetFingersSecurity", [](int32_t c) { return dlmSetFingersSecurity(c, 1, 4, 500); }, "01 FD 02 38 04"},
      {"SetDeviceID", [](int32_t c) { return dlmSetDeviceID(c, 1, 9, 500); }, "01 FD 02 5A 09"},
      {"SetSend232", [](int32_t c) { return dlmSetSend232(c, 1, 5, 6, 500); },
       "01 F5 0A 3A 30 30 31 32 33 34 35 36 0A"},
      {"SetSend232 other values", [](int32_t c) { return dlmSetSend232(c, 1, -1, 0x7777, 500); },
       "01 F5 0A 3A 30 30 31 32 33 34 35 36 0A"},
      {"57MFFingerDel", [](int32_t c) { return dlm57MFFingerDel(c, 1, 500); }, "01 FE 01 4A"},
      {"57MFFingerFirst", [](int32_t c) { return dlm57MFFingerFirst(c, 1, 500); }, "01 FE 01 4B"},
      {"57MFFingerSecond", [](int32_t c) { return dlm57MFFingerSecond(c, 1, 500); }, "01 FE 01 4C"},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00));
    EXPECT_EQ(c.call(static_cast<int32_t>(ch.id())), QELTA_OK) << c.name;
    ASSERT_EQ(ch.writes().size(), 1u) << c.name;
    EXPECT_EQ(request_body(ch.writes()[0]), c.body) << c.name;
    EXPECT_EQ(ch.writes()[0][1], 0x00) << c.name;
    EXPECT_EQ(ch.trace(),
              "clear; sleep 10; write " + std::to_string(ch.writes()[0].size()) + "; sleep 100; read 30/500")
        << c.name;
  }
  {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00));
    EXPECT_EQ(dlmSetReleaseCode(static_cast<int32_t>(ch.id()), 1, long_text.c_str(), 500), QELTA_OK);
    EXPECT_EQ(ch.writes()[0].size(), 265u);
    EXPECT_EQ(dlmSetReleaseCode(static_cast<int32_t>(ch.id()), 1, (long_text + "y").c_str(), 500),
              QELTA_ERR_DATA_TOO_LONG);
    EXPECT_EQ(ch.writes().size(), 1u);
  }
  {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x03));
    EXPECT_EQ(dlmSetLedBuzzer(static_cast<int32_t>(ch.id()), 1, 1, 1, 500), QELTA_ERR_STATUS_3);
  }
}

// The filler 0x5A makes a read from a wrong offset visible. The value must fit, at + value.size()
// <= size, because the copy does not check it.
Bytes data_with(size_t size, size_t at, const Bytes& value) {
  Bytes d(size, 0x5A);
  std::copy(value.begin(), value.end(), d.begin() + static_cast<long>(at));
  return d;
}

TEST(DlmReaderCommands, ReadsTakeTheirFields) {
  ScriptedChannel ch;
  const int32_t c = static_cast<int32_t>(ch.id());
  ch.reply(dlm_reply(0x00, {0x81, 0x02}));
  int32_t value = -1;
  EXPECT_EQ(dlmGetStatus(c, 1, &value, 500), QELTA_OK);
  EXPECT_EQ(value, 0x81);

  // The parameter block: release code at reply offset 22, duplex time at 32, security at 40.
  const Bytes code = hex_bytes("31 32 33 34 35 36 37 38 00 00");
  ch.reply(dlm_reply(0x00, data_with(23, 12, code)));
  uint8_t release[11] = {};
  release[10] = 0xEE;
  EXPECT_EQ(dlmGetReleaseCode(c, 1, release, 500), QELTA_OK);
  EXPECT_EQ(Bytes(release, release + 10), code);
  EXPECT_EQ(release[10], 0xEE);

  ch.reply(dlm_reply(0x00, data_with(23, 22, {0x2C})));
  EXPECT_EQ(dlmGetDuplexTime(c, 1, &value, 500), QELTA_OK);
  EXPECT_EQ(value, 0x2C);

  ch.reply(dlm_reply(0x00, data_with(31, 30, {0xF6})));
  EXPECT_EQ(dlmGetFingersSecurity(c, 1, &value, 500), QELTA_OK);
  EXPECT_EQ(value, 0xF6);

  ch.reply(dlm_reply(0x00, hex_bytes("07 08 B1 B2 B3 B4 B5 B6")));
  int32_t second = -1;
  EXPECT_EQ(dlmGetFingerParameter(c, 1, &value, &second, 500), QELTA_OK);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(second, 8);

  const std::vector<std::string> requests = {"00 FE 01 04", "00 FE 01 64", "00 FE 01 64", "00 FE 01 64", "00 FE 01 37"};
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(request_body(ch.writes()[i]), requests[i]);
    EXPECT_EQ(ch.writes()[i][1], 0x01);
  }
  // The parameter block reaches past offset 40, so each of its readers takes the whole reply.
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 11; sleep 100; read 40/500; clear; sleep 10; write 11; sleep "
            "100; read 276/500; "
            "clear; sleep 10; write 11; sleep 100; read 276/500; clear; sleep 10; write 11; sleep "
            "100; read 276/500; "
            "clear; sleep 10; write 11; sleep 100; read 40/500");
}

TEST(DlmReaderCommands, ReadCardParameterUnpacking) {
  ScriptedChannel ch;
  ch.reply(dlm_reply(0x00, hex_bytes("01 35 05 02 B1 B2 B3 B4 B5 B6")));
  int32_t p[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(dlmGetReadCardParameter(static_cast<int32_t>(ch.id()), 1, &p[0], &p[1], &p[2], &p[3], &p[4], 500),
            QELTA_OK);
  EXPECT_EQ(std::vector<int32_t>(p, p + 5), (std::vector<int32_t>{1, 2, 3, 5, 5}));
  EXPECT_EQ(request_body(ch.writes()[0]), "00 FE 01 36");
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 40/500");
}

// The template is the 386 bytes after the first five of the data, so a complete reply carries 391.
// The running values reveal a wrong start, and the extra output byte a copy that is too long.
TEST(DlmReaderCommands, FingerTemplate) {
  ScriptedChannel ch;
  Bytes data(391);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ch.reply(dlm_reply(0x00, data));
  Bytes out(387, 0xEE);
  int32_t length = 0;
  EXPECT_EQ(dlm57MFFingerGet(static_cast<int32_t>(ch.id()), 1, out.data(), &length, 500), QELTA_OK);
  EXPECT_EQ(length, 386);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 386), Bytes(data.begin() + 5, data.end()));
  EXPECT_EQ(out[386], 0xEE);
  EXPECT_EQ(request_body(ch.writes()[0]), "00 FE 01 4A");
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 420/500");
}

TEST(DlmReaderCommands, OutputsUntouchedOnFailureAndShortReplies) {
  ScriptedChannel ch;
  const int32_t c = static_cast<int32_t>(ch.id());
  int32_t p[5] = {-1, -1, -1, -1, -1};
  ch.reply(dlm_reply(0x01, hex_bytes("01 35 05 02")));
  EXPECT_EQ(dlmGetReadCardParameter(c, 1, &p[0], &p[1], &p[2], &p[3], &p[4], 500), QELTA_ERR_DEVICE_ERROR);
  // A reply too short for the field: its bytes would be the end byte and CRC, or nothing at all.
  ch.reply(dlm_reply(0x00, hex_bytes("01 35 05")));
  EXPECT_EQ(dlmGetReadCardParameter(c, 1, &p[0], &p[1], &p[2], &p[3], &p[4], 500), QELTA_ERR_NO_DATA);
  ch.reply(dlm_reply(0x00));
  EXPECT_EQ(dlmGetStatus(c, 1, &p[0], 500), QELTA_ERR_NO_DATA);
  ch.reply(dlm_reply(0x00, Bytes(30, 0x00)));
  EXPECT_EQ(dlmGetFingersSecurity(c, 1, &p[0], 500), QELTA_ERR_NO_DATA);
  EXPECT_EQ(std::vector<int32_t>(p, p + 5), (std::vector<int32_t>{-1, -1, -1, -1, -1}));
  Bytes out(386, 0xEE);
  int32_t length = 5;
  ch.reply(dlm_reply(0x00, Bytes(390, 0x11)));
  EXPECT_EQ(dlm57MFFingerGet(c, 1, out.data(), &length, 500), QELTA_ERR_NO_DATA);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(out, Bytes(386, 0xEE));
}

}  // namespace
}  // namespace qelta::dlm
