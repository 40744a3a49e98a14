#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dlm/transaction.h"
#include "dlm_replies.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::dlm {
namespace {

using core::Status;
using test::Bytes;
using test::dlm_reply;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

// The buffer is kept whole, not cut to the length, so tests can look at the bytes behind the
// reply.
struct Result {
  int32_t status;
  int32_t length;
  Bytes reply;
};

Result read(ScriptedChannel& ch, int32_t capacity = 0, uint32_t timeout_ms = 500) {
  Bytes reply(300, 0xEE);
  int32_t length = capacity;
  const int32_t s =
      dlmHWReadCommand(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, reply.data(), &length, timeout_ms);
  return {s, length, reply};
}

Result poll(ScriptedChannel& ch) {
  Bytes reply(300, 0xEE);
  int32_t length = 0;
  const int32_t s = dlmPollingCommand(static_cast<int32_t>(ch.id()), 1, 0, reply.data(), &length, 500);
  return {s, length, reply};
}

// Counts the reads in the trace, the first one and the re-reads together, so a budget of five
// shows as 6.
int reads(const ScriptedChannel& ch) {
  const std::string t = ch.trace();
  int n = 0;
  for (size_t at = t.find("read "); at != std::string::npos; at = t.find("read ", at + 1)) ++n;
  return n;
}

TEST(DlmTransaction, ReadRequestScheduleAndReply) {
  ScriptedChannel ch;
  const Bytes answer = dlm_reply(0x00, {0x42, 0x43});
  ch.reply(answer);
  const Result r = read(ch);
  EXPECT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.length, 15);
  EXPECT_EQ(Bytes(r.reply.begin(), r.reply.begin() + 15), answer);
  EXPECT_EQ(r.reply[15], 0x00);  // the read terminates what it received
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 276/500");
  EXPECT_EQ(to_hex(ch.writes()[0]), "24 01 01 00 00 FE 01 04 03 58 E4");
}

TEST(DlmTransaction, ReadCarriesNoDataWhateverTheCaller) {
  ScriptedChannel ch;
  ch.reply(dlm_reply(0x00));
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  uint8_t reply[277];
  int32_t length = 0;
  EXPECT_EQ(dlmHWReadCommand(static_cast<int32_t>(ch.id()), 1, 0x104, data, 5, reply, &length, 500), QELTA_OK);
  EXPECT_EQ(to_hex(ch.writes()[0]), "24 01 01 00 00 FE 01 04 03 58 E4");
}

TEST(DlmTransaction, PiecesAreJoinedWithinTheBudget) {
  ScriptedChannel ch;
  const Bytes answer = dlm_reply(0x00, Bytes(20, 0x11));
  ch.reply_in_pieces(answer, {4, 12, 30});
  const Result r = read(ch, 0, 300);
  EXPECT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.length, 33);
  EXPECT_EQ(Bytes(r.reply.begin(), r.reply.begin() + 33), answer);
  // Each re-read asks for what is left of the capacity, 100 ms after the last.
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 11; sleep 100; read 276/300; sleep 100; read 272/300; sleep 100; "
            "read 264/300; sleep 100; read 246/300");
}

TEST(DlmTransaction, ReReadBudgets) {
  // A reply still open after the budget: 1006 and the caller's length untouched.
  {
    ScriptedChannel ch;
    ch.reply(hex_bytes("24 00 01 00 00 00 00"));
    for (int i = 0; i < 12; ++i) ch.nothing();
    const Result r = read(ch, 50);
    EXPECT_EQ(r.status, QELTA_ERR_CRC);
    EXPECT_EQ(r.length, 50);
    EXPECT_EQ(reads(ch), 1 + 5);
    EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{10, 100, 100, 100, 100, 100, 100}));
  }
  {
    ScriptedChannel ch;
    ch.reply(hex_bytes("24 00 01 00 00 00 00"));
    for (int i = 0; i < 12; ++i) ch.nothing();
    const Result r = poll(ch);
    EXPECT_EQ(r.status, QELTA_ERR_CRC);
    EXPECT_EQ(reads(ch), 1 + 10);
    EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{10, 100, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50}));
  }
  // The sixth piece: the fifth re-read of a command, the polling budget spares more.
  const Bytes answer = dlm_reply(0x00, Bytes(6, 0x22), 0);
  const std::vector<size_t> six_pieces = {2, 4, 6, 8, 10};
  {
    ScriptedChannel ch;
    ch.reply_in_pieces(answer, six_pieces);
    EXPECT_EQ(read(ch).status, QELTA_OK);
  }
  {
    ScriptedChannel ch;
    ch.reply_in_pieces(answer, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(read(ch).status, QELTA_ERR_CRC);
  }
  {
    ScriptedChannel ch;
    ch.reply_in_pieces(answer, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(poll(ch).status, QELTA_OK);
    EXPECT_EQ(reads(ch), 11);
  }
}

TEST(DlmTransaction, ReReadErrorEndsTheLoopButIsNotReturned) {
  ScriptedChannel ch;
  // The complete reply behind the failure would close the exchange if the loop went on; two reads
  // show that it is not fetched. What is returned describes the open reply, not the transfer
  // error.
  ch.reply(hex_bytes("24 00 01 00")).fail(Status::Transfer).reply(dlm_reply(0x00));
  const Result r = read(ch, 40);
  EXPECT_EQ(r.status, QELTA_ERR_CRC);
  EXPECT_EQ(r.length, 40);
  EXPECT_EQ(reads(ch), 2);
}

TEST(DlmTransaction, FewerThanTwoBytesNeverClose) {
  ScriptedChannel ch;
  // A single byte counts as an open reply and uses up the whole budget, 1 + 5 reads.
  ch.reply(hex_bytes("24"));
  for (int i = 0; i < 8; ++i) ch.nothing();
  const Result r = read(ch);
  EXPECT_EQ(r.status, QELTA_ERR_CRC);
  EXPECT_EQ(reads(ch), 6);
}

TEST(DlmTransaction, ShortEndlessAndStatusReplies) {
  struct Case {
    const char* name;
    Bytes reply;
    int32_t status;
  } cases[] = {
      {"ten valid bytes", test::with_crc(hex_bytes("24 00 01 00 00 00 00 03")), QELTA_ERR_NO_DATA},
      {"no end-of-text", test::with_crc(hex_bytes("24 00 01 00 00 00 00 00 01 00 09")), QELTA_ERR_END_BYTE},
      {"status 01", dlm_reply(0x01), QELTA_ERR_DEVICE_ERROR},
      {"status 02", dlm_reply(0x02), QELTA_ERR_CRC},
      {"status 05", dlm_reply(0x05), QELTA_ERR_DATA_TOO_LONG},
      {"status 07", dlm_reply(0x07), QELTA_OK},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(c.reply);
    const Result r = read(ch);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Once the CRC closed the length is reported, whatever the checks after it say.
    EXPECT_EQ(r.length, static_cast<int32_t>(c.reply.size())) << c.name;
  }
}

TEST(DlmTransaction, CapacityAndTimeOutDefaults) {
  {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00));
    read(ch, -1, 0);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 276/10");
  }
  {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00, {}, 0, 6));
    poll(ch);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 256/500");
    EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 9)), "24 00 01 00 10 FE 01 00 03");
  }
  {
    // A full 276-byte reply fits the default capacity.
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00, Bytes(263, 0x33)));
    const Result r = read(ch, 0);
    EXPECT_EQ(r.status, QELTA_OK);
    EXPECT_EQ(r.length, 276);
  }
  {
    // A reply longer than the capacity cannot close: no read beyond it.
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00, Bytes(30, 0x33)));
    const Result r = read(ch, 40);
    EXPECT_EQ(r.status, QELTA_ERR_CRC);
    EXPECT_EQ(r.reply[40], 0x00);
    EXPECT_EQ(r.reply[41], 0xEE);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 40/500");
  }
}

TEST(DlmTransaction, TransportFailuresReturnAtOnce) {
  {
    ScriptedChannel ch;
    ch.script().purge_result = 9;
    EXPECT_EQ(read(ch).status, 9);
    EXPECT_EQ(ch.trace(), "clear");
  }
  {
    ScriptedChannel ch;
    ch.script().write_result = Status::Transfer;
    EXPECT_EQ(read(ch).status, QELTA_ERR_TRANSFER);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11");
  }
  {
    ScriptedChannel ch;  // nothing scripted: the first read times out
    const Result r = read(ch, 33);
    EXPECT_EQ(r.status, QELTA_ERR_TIMEOUT);
    EXPECT_EQ(r.length, 33);
    EXPECT_EQ(reads(ch), 1);
    // A socket slot never opened: the write finds no channel.
    Bytes reply(300);
    int32_t length = 0;
    EXPECT_EQ(dlmHWReadCommand(2000, 1, 4, nullptr, 0, reply.data(), &length, 100), QELTA_ERR_CHANNEL);
  }
}

TEST(DlmTransaction, WriteRequestsAndTheirLimit) {
  ScriptedChannel ch;
  ch.reply(dlm_reply(0x00)).reply(dlm_reply(0x00));
  const uint8_t data[255] = {0xAA, 0xBB};
  uint8_t reply[31];
  int32_t length = 30;
  const int32_t channel = static_cast<int32_t>(ch.id());
  EXPECT_EQ(dlmHWWriteCommand(channel, 0x301, 0x17, data, 2, reply, &length, 500), QELTA_OK);
  EXPECT_EQ(length, 13);
  EXPECT_EQ(to_hex(ch.writes()[0]), "24 00 01 00 01 FC 03 17 AA BB 03 E4 F9");
  EXPECT_EQ(dlmHWWriteCommand(channel, 1, 0x4A, data, -1, reply, &length, 500), QELTA_OK);
  EXPECT_EQ(ch.writes()[1].size(), 11u);
  // Refused before anything is sent.
  ch.clear_trace();
  EXPECT_EQ(dlmHWWriteCommand(channel, 1, 0x16, data, 255, reply, &length, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "");
}

TEST(DlmTransaction, ReadCommandExCopiesTheData) {
  struct Case {
    const char* name;
    Bytes reply;
    int32_t status;
    Bytes out;
  } cases[] = {
      {"four bytes", dlm_reply(0x00, hex_bytes("0A 0B 0C 0D")), QELTA_OK, hex_bytes("0A 0B 0C 0D")},
      {"no data", dlm_reply(0x00, {}), QELTA_OK, {}},
      {"length byte 0", dlm_reply(0x00, hex_bytes("0A 0B"), 0, 0x00), QELTA_ERR_NO_DATA, {}},
      {"length beyond the reply", dlm_reply(0x00, hex_bytes("0A 0B"), 0, 0x09), QELTA_ERR_NO_DATA, {}},
      {"reader error", dlm_reply(0x03, hex_bytes("0A 0B")), QELTA_ERR_STATUS_3, {}},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(c.reply);
    Bytes out(254, 0xEE);
    int32_t length = 77;
    EXPECT_EQ(dlmHWReadCommandEX(static_cast<int32_t>(ch.id()), 1, 0x36, nullptr, 0, out.data(), &length, 500),
              c.status)
        << c.name;
    EXPECT_EQ(length, static_cast<int32_t>(c.out.size())) << c.name;
    // The whole buffer: its first four bytes cleared, the data over them, nothing beyond.
    Bytes expected(254, 0xEE);
    std::fill(expected.begin(), expected.begin() + 4, 0x00);
    if (c.status == QELTA_OK) std::copy(c.out.begin(), c.out.end(), expected.begin());
    EXPECT_EQ(out, expected) << c.name;
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 100; read 276/500") << c.name;
  }
}

TEST(DlmTransaction, RestartReadsThirtyBytesAtATime) {
  {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x00));
    EXPECT_EQ(dlmRestart(static_cast<int32_t>(ch.id()), 0x105, 0), QELTA_OK);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 200; read 30/10");
    EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 9)), "24 00 05 00 11 FE 01 00 03");
  }
  {
    // A 50-byte reply comes in 30-byte reads.
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x07, Bytes(37, 0x01)));
    EXPECT_EQ(dlmRestart(static_cast<int32_t>(ch.id()), 1, 500), QELTA_OK);
    EXPECT_EQ(ch.trace(), "clear; sleep 10; write 11; sleep 200; read 30/500; sleep 100; read 30/500");
  }
  {
    ScriptedChannel ch;
    ch.reply(hex_bytes("24 00 01"));
    for (int i = 0; i < 8; ++i) ch.nothing();
    EXPECT_EQ(dlmRestart(static_cast<int32_t>(ch.id()), 1, 500), QELTA_ERR_CRC);
    EXPECT_EQ(reads(ch), 6);
  }
  {
    ScriptedChannel ch;
    ch.reply(dlm_reply(0x04));
    EXPECT_EQ(dlmRestart(static_cast<int32_t>(ch.id()), 1, 500), QELTA_ERR_STATUS_4);
  }
}

}  // namespace
}  // namespace qelta::dlm
