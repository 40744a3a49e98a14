// The TKB exchanges against a scripted port on the virtual clock: pauses, re-reads, lengths and
// status mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "qelta.h"
#include "tkb/transaction.h"
#include "tkb_replies.h"

namespace {

using namespace qelta::test;
using qelta::core::Status;
namespace tkb = qelta::tkb;

// What one exchange did: its status, the length and error value it left, the reply bytes.
struct Outcome {
  Status status;
  int32_t length;
  int32_t error_value;
  Bytes reply;
};

Outcome set(ScriptedChannel& ch, int32_t capacity, uint32_t timeout = 100, const Bytes& data = {}) {
  Outcome e{Status::Ok, capacity, -1, Bytes(static_cast<size_t>(capacity > 0 ? capacity : 65600) + 1)};
  e.status = tkb::set(ch.id(), 1, 0x30, data.data(), static_cast<int32_t>(data.size()), e.reply.data(), &e.length,
                      &e.error_value, timeout);
  return e;
}

Outcome poll(ScriptedChannel& ch, int32_t capacity, bool typed) {
  Outcome e{Status::Ok, capacity, -1, Bytes(static_cast<size_t>(capacity) + 1)};
  e.status = typed ? tkb::typed_polling_command(ch.id(), 1, 0x20, e.reply.data(), &e.length, &e.error_value, 100)
                   : tkb::polling_command(ch.id(), 1, 0x20, e.reply.data(), &e.length, &e.error_value, 100);
  return e;
}

TEST(TkbSet, ReplyInThreePiecesIsAssembled) {
  ScriptedChannel ch;
  const Bytes reply = tkb_reply({0x01, 0x02, 0x03, 0x04, 0x05});
  ch.reply_in_pieces(reply, {4, 11});
  const Outcome e = set(ch, 40, 3);
  EXPECT_EQ(e.status, Status::Ok);
  EXPECT_EQ(e.length, static_cast<int32_t>(reply.size()));
  EXPECT_EQ(Bytes(e.reply.begin(), e.reply.begin() + e.length), reply);
  // The time-out below 10 is raised for every read; each re-read asks for what is left.
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 13; sleep 100; read 40/10; sleep 100; read 36/10; sleep 100; "
            "read 29/10");
  EXPECT_EQ(to_hex(ch.writes().at(0)), "19 00 01 00 00 00 02 FE 01 30 71 BA 03");
}

TEST(TkbSet, CrcThatNeverClosesGivesCrcErrorAndKeepsTheLength) {
  ScriptedChannel ch;
  ch.reply(tkb_frame(0x00, {0x00}, false));
  for (int i = 0; i < 7; ++i) ch.reply({0xEE});
  const Outcome e = set(ch, 40);
  EXPECT_EQ(e.status, Status::Crc);
  EXPECT_EQ(e.length, 40);
  EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{10, 100, 100, 100, 100, 100, 100}));  // 5 re-reads
}

TEST(TkbSet, CompletionLoopStopsOnAFailedReadOrAFullBuffer) {
  {
    ScriptedChannel ch;
    ch.reply({0x19, 0x00}).fail(Status::Transfer).reply(tkb_reply({}));
    EXPECT_EQ(set(ch, 40).status, Status::Crc);  // the re-read's own code is not returned
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 40/100; sleep 100; read 38/100");
  }
  {
    ScriptedChannel ch;
    ch.reply(Bytes(20, 0xEE)).reply({0x01});
    EXPECT_EQ(set(ch, 20).status, Status::Crc);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 20/100");
  }
}

TEST(TkbSet, RepliesOfOneOrTwoBytesKeepTheLoopReading) {
  ScriptedChannel ch;
  const Bytes reply = tkb_reply({0x09});
  ch.reply({reply[0]}).reply({reply[1]}).reply(Bytes(reply.begin() + 2, reply.end()));
  const Outcome e = set(ch, 40);
  EXPECT_EQ(e.status, Status::Ok);
  EXPECT_EQ(e.length, static_cast<int32_t>(reply.size()));
}

TEST(TkbSet, LengthEndByteAndStatusChecks) {
  struct Case {
    Bytes reply;
    Status status;
    int32_t error_value;
  } cases[] = {
      {tkb_frame(0x00, {}), Status::ShortReply, -1},  // 12 bytes, CRC right
      {tkb_reply({0x34, 0x12}, 0x01), Status::DeviceError, 0x1234},
      {tkb_reply({}, 0x02), Status::DeviceStatus2, -1},
      {tkb_reply({}, 0x03), Status::DeviceStatus3, -1},
      {tkb_reply({}, 0x04), Status::DeviceStatus4, -1},
      {tkb_reply({}, 0x07), Status::Ok, -1},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply(c.reply);
    const Outcome e = set(ch, 40);
    EXPECT_EQ(e.status, c.status) << to_hex(c.reply);
    EXPECT_EQ(e.error_value, c.error_value) << to_hex(c.reply);
  }
}

TEST(TkbSet, MissingEndByteGivesEndByteError) {
  ScriptedChannel ch;
  Bytes r = {0x19, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x30, 0x00, 0x00};
  const uint16_t crc = qelta::core::crc16_arc(r.data(), static_cast<int32_t>(r.size()));
  r.push_back(static_cast<uint8_t>(crc));
  r.push_back(static_cast<uint8_t>(crc >> 8));
  r.push_back(0x04);
  ch.reply(r);
  const Outcome e = set(ch, 40);
  EXPECT_EQ(e.status, Status::EndByte);
  EXPECT_EQ(e.length, 14);
}

TEST(TkbSet, RefusesTooMuchDataAndPassesChannelFailuresOn) {
  {
    ScriptedChannel ch;
    EXPECT_EQ(set(ch, 40, 100, Bytes(65541)).status, Status::DataTooLong);
    EXPECT_EQ(ch.trace(), "");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}));
    EXPECT_EQ(set(ch, 40, 100, Bytes(65540, 0x5A)).status, Status::Ok);
    EXPECT_EQ(ch.writes().at(0).size(), 65553u);
  }
  {
    ScriptedChannel ch(ScriptedChannel::Serial);
    ch.script().purge_result = 9;
    EXPECT_EQ(qelta::core::code(set(ch, 40).status), 9);
    EXPECT_EQ(ch.trace(), "clear");
  }
  {
    ScriptedChannel ch;
    ch.script().write_result = Status::Transfer;
    EXPECT_EQ(set(ch, 40).status, Status::Transfer);
  }
  {
    ScriptedChannel ch;  // nothing arrives
    const Outcome e = set(ch, 40);
    EXPECT_EQ(e.status, Status::Timeout);
    EXPECT_EQ(e.length, 40);
  }
  {
    ScriptedChannel ch;  // a capacity below 1 means 65600
    ch.reply(tkb_reply({}));
    set(ch, 0);
    EXPECT_NE(ch.trace().find("read 65600/100"), std::string::npos) << ch.trace();
  }
}

TEST(TkbPollingCommand, ShortReplyWithStatusZeroSucceeds) {
  const Bytes twelve = tkb_frame(0x00, {});  // CRC right, 12 bytes
  {
    ScriptedChannel ch;
    ch.reply(twelve);
    const Outcome e = poll(ch, 1024, false);
    EXPECT_EQ(e.status, Status::Ok);
    EXPECT_EQ(e.length, 12);
    EXPECT_EQ(to_hex(ch.writes().at(0)), "19 00 01 00 00 00 10 FE 01 20 75 0E 03");
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_frame(0x03, {}));  // other statuses still get the length check
    EXPECT_EQ(poll(ch, 1024, false).status, Status::ShortReply);
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_reply({}, 0x02));
    EXPECT_EQ(poll(ch, 1024, false).status, Status::DeviceStatus2);
  }
}

TEST(TkbPollingCommand, ReReadsTenTimesFiftyMillisecondsApart) {
  ScriptedChannel ch;
  const Bytes reply = tkb_reply({0x01, 0x02, 0x03});
  ch.reply_in_pieces(reply, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // 11 pieces: the last read is the 10th re-read
  Outcome e = poll(ch, 1024, false);
  EXPECT_EQ(e.status, Status::Ok);
  EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{10, 100, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50}));

  ScriptedChannel slow;
  slow.reply_in_pieces(reply, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});  // one piece too many
  EXPECT_EQ(poll(slow, 1024, false).status, Status::Crc);
}

TEST(TkbTypedPollingCommand, OneExtraReadAndItsOwnStatusColumn) {
  {
    ScriptedChannel ch;
    const Bytes reply = tkb_reply({0x01, 0x02}, 0x02);
    ch.reply_in_pieces(reply, {6});
    const Outcome e = poll(ch, 1024, true);
    EXPECT_EQ(e.status, Status::Crc);  // status 0x02 maps to 1006 here
    EXPECT_EQ(e.length, static_cast<int32_t>(reply.size()));
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 200; read 1024/100; sleep 300; read 1018/100");
  }
  {
    ScriptedChannel ch;  // three pieces: only one extra read
    ch.reply_in_pieces(tkb_reply({0x01, 0x02, 0x03, 0x04}, 0x03), {4, 10});
    const Outcome e = poll(ch, 1024, true);
    EXPECT_EQ(e.status, Status::NoData);
    EXPECT_EQ(e.length, 10);
  }
  {
    ScriptedChannel ch;
    ch.reply_in_pieces(tkb_reply({0x01, 0x02, 0x03, 0x04}, 0x03), {6, 14});
    EXPECT_EQ(poll(ch, 1024, true).status, Status::EndByte);
  }
  {
    ScriptedChannel ch;  // no CRC check; an ending first read means no second
    ch.reply(tkb_frame(0x01, {0x02, 0x78, 0x56}, false));
    const Outcome e = poll(ch, 1024, true);
    EXPECT_EQ(e.status, Status::DeviceError);
    EXPECT_EQ(e.error_value, 0x5678);
    EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{10, 200}));
  }
  {
    ScriptedChannel ch;
    ch.reply(tkb_frame(0x00, {}, false));  // status 0x00: success before the length check
    EXPECT_EQ(poll(ch, 1024, true).status, Status::Ok);
  }
  {
    ScriptedChannel ch;  // a second read that fails returns its code
    ch.reply({0x19, 0x00}).fail(Status::Transfer);
    EXPECT_EQ(poll(ch, 1024, true).status, Status::Transfer);
  }
  {
    ScriptedChannel ch;  // a few bytes without the status byte are too short, not success
    ch.reply({0x19, 0x00, 0x01}).reply({0x03});
    const Outcome e = poll(ch, 1024, true);
    EXPECT_EQ(e.status, Status::NoData);
    EXPECT_EQ(e.length, 4);
  }
}

// The exported call takes the channel number inside a pointer-sized handle, not as an integer.
TEST(TkbTypedPollingCommand, ExportTakesTheChannelAsAHandle) {
  ScriptedChannel ch;
  ch.reply(tkb_reply({}, 0x04));
  uint8_t reply[65];
  int length = 64, error = 0;
  // The step through uintptr_t brings the number to pointer width before it becomes a pointer.
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(ch.id()));
  EXPECT_EQ(ksTKBPollingCommand(handle, 1, 0x20, reply, &length, &error, 100), QELTA_ERR_STATUS_4);
  EXPECT_EQ(length, 13);
}

TEST(TkbRead, OneReadNoCrcNoWrite) {
  ScriptedChannel ch;
  ch.reply(tkb_frame(0x01, {0x02, 0x11, 0x22}, false));
  uint8_t reply[101];
  std::memset(reply, 0xEE, sizeof reply);
  int32_t length = 100, error = 0;
  EXPECT_EQ(ksTKBRead(static_cast<int32_t>(ch.id()), reply, &length, &error, 0), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(length, 15);
  EXPECT_EQ(error, 0x2211);
  EXPECT_EQ(ch.trace(), "read 100/10");

  ScriptedChannel quiet;
  std::memset(reply, 0xEE, sizeof reply);
  length = 100;
  EXPECT_EQ(ksTKBRead(static_cast<int32_t>(quiet.id()), reply, &length, &error, 50), QELTA_ERR_TIMEOUT);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(to_hex(Bytes(reply, reply + 5)), "00 00 00 00 EE");
}

TEST(TkbRestart, FrameAndThirtyByteCompletion) {
  {
    ScriptedChannel ch;
    ch.reply_in_pieces(tkb_reply({}), {5});
    EXPECT_EQ(ksTKBRestart(static_cast<int32_t>(ch.id()), 0x0105, 0), QELTA_OK);
    EXPECT_EQ(to_hex(ch.writes().at(0)), "19 00 05 00 00 00 11 FE 01 00 74 D9 03");
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 30/10; sleep 100; read 25/10");
  }
  struct Case {
    Bytes reply;
    int32_t status;
  } cases[] = {{tkb_reply({}, 0x01), QELTA_ERR_DEVICE_ERROR},
               {tkb_reply({}, 0x02), QELTA_ERR_STATUS_2},
               {tkb_reply({}, 0x09), QELTA_OK},
               {tkb_frame(0x00, {}), QELTA_ERR_SHORT_REPLY},
               {tkb_frame(0x00, {0x00}, false), QELTA_ERR_CRC}};
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply(c.reply);
    EXPECT_EQ(ksTKBRestart(static_cast<int32_t>(ch.id()), 5, 100), c.status) << to_hex(c.reply);
  }
  {
    ScriptedChannel ch;  // 30 bytes without a closing CRC use up the capacity: no re-read
    ch.reply(Bytes(40, 0xEE));
    EXPECT_EQ(ksTKBRestart(static_cast<int32_t>(ch.id()), 5, 100), QELTA_ERR_CRC);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 30/100");
  }
}

// The exchanges that do not test the CRC (the QV commands, the typed poll, the bare read) still
// need the start byte first: line noise ahead of a good frame is no frame, and its bytes are not
// read as a status and data.
TEST(TkbFrameWithoutCrcCheck, BytesBeforeTheStartByteAreNoFrame) {
  // Four bytes of noise move the frame's byte 3, a zero, to offset 7, where the status is
  // expected, and the last byte is still 03. Without the start byte check this input would pass
  // for a success.
  const Bytes noise = {0xAA, 0x55, 0x00, 0x7E};
  Bytes noisy = noise;
  const Bytes good = tkb_reply({0x42});
  noisy.insert(noisy.end(), good.begin(), good.end());
  struct Case {
    const char* what;
    int32_t expected;
    // A plain function pointer is enough because the lambdas capture nothing. It hides the
    // different signatures, so one loop can drive the three calls.
    int32_t (*call)(int32_t channel, uint8_t* reply, int32_t* length);
  } cases[] = {
      {"QV command", QELTA_ERR_NO_DATA,
       [](int32_t ch, uint8_t* r, int32_t* n) {
         return ksQVSet(reinterpret_cast<void*>(static_cast<intptr_t>(ch)), 1, 2, nullptr, 0, r, n, nullptr, 50);
       }},
      {"typed poll", QELTA_ERR_NO_DATA,
       [](int32_t ch, uint8_t* r, int32_t* n) {
         return ksTKBPollingCommand(reinterpret_cast<void*>(static_cast<intptr_t>(ch)), 1, 0x20, r, n, nullptr, 50);
       }},
      {"bare read", QELTA_ERR_SHORT_REPLY,
       [](int32_t ch, uint8_t* r, int32_t* n) { return ksTKBRead(ch, r, n, nullptr, 50); }},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(noisy);
    uint8_t reply[41] = {};
    int32_t length = 40;
    EXPECT_EQ(c.call(static_cast<int32_t>(ch.id()), reply, &length), c.expected) << c.what;
    // The noise is counted: 4 + 14 = 18 bytes arrived, even though they are refused.
    EXPECT_EQ(length, static_cast<int32_t>(noisy.size())) << c.what;

    ScriptedChannel clean;  // the same frame without the noise is fine
    clean.reply(good);
    // The call before this one replaced the length with 18, so the capacity has to be set again.
    length = 40;
    EXPECT_EQ(c.call(static_cast<int32_t>(clean.id()), reply, &length), QELTA_OK) << c.what;
  }
}

}  // namespace
