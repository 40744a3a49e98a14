// The ZWL transaction, login and tables against a scripted channel on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qelta.h"
#include "support/scripted.h"

namespace {

using namespace qelta;
using test::Bytes;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

// A reply frame as the unit builds it.
Bytes frame(uint16_t command, uint8_t status, const Bytes& data = {}) {
  // The size is widened to 32 bits because the header carries it in four bytes, and the shifts
  // below need that width.
  const uint32_t n = static_cast<uint32_t>(data.size());
  // Length goes low byte first, command high byte first. frame(0x020A, 0x00, AA BB CC) starts 02
  // 19 91 07 03 00 00 00 00 02 0A 00, followed by the three data bytes: 15 in all.
  Bytes f = {0x02,
             0x19,
             0x91,
             0x07,
             static_cast<uint8_t>(n),
             static_cast<uint8_t>(n >> 8),
             static_cast<uint8_t>(n >> 16),
             static_cast<uint8_t>(n >> 24),
             0x00,
             static_cast<uint8_t>(command >> 8),
             static_cast<uint8_t>(command),
             status};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// length works both ways: the capacity on entry, with 0 selecting the default, and the bytes
// received on return. reply needs one byte more than the capacity for the terminating zero, hence
// 300-byte buffers with a capacity of 279.
int32_t set(ScriptedChannel& ch, int32_t command, const Bytes& data, std::vector<uint8_t>& reply, int32_t& length,
            uint32_t& error, uint32_t timeout = 1000) {
  // For empty data, data() may be null. That is allowed because the length passed with it is 0.
  return ksZWLSet(static_cast<int32_t>(ch.id()), command, data.data(), static_cast<int32_t>(data.size()), reply.data(),
                  &length, &error, timeout);
}

// The baseline for the tests below: the order of channel calls, the bytes sent and the values
// handed back for one successful exchange.
TEST(ZwlTransaction, SendsTheFrameWaitsAndReadsHeaderThenData) {
  ScriptedChannel ch;
  ch.reply(frame(0x020A, 0x00, hex_bytes("AA BB CC")));
  std::vector<uint8_t> reply(65601);
  int32_t length = 0;  // default capacity
  uint32_t error = 7;
  // Only the low 16 bits of the command reach the frame: 0x1020A is sent as 02 0A.
  EXPECT_EQ(set(ch, 0x1020A, hex_bytes("D3 82 F0 00"), reply, length, error), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(to_hex(ch.writes()[0]), "02 19 91 07 04 00 00 00 00 02 0A 00 D3 82 F0 00");
  // The write is 12 header bytes plus 4 of data. The second read asks for 3 bytes because the
  // header just read announced 3, so the data length comes from the unit and not from the caller.
  EXPECT_EQ(ch.trace(), "clear; write 16; sleep 200; read 12/1000; read 3/1000");
  EXPECT_EQ(length, 15);
  EXPECT_EQ(to_hex(Bytes(reply.begin(), reply.begin() + 15)), to_hex(frame(0x020A, 0x00, hex_bytes("AA BB CC"))));
  EXPECT_EQ(reply[15], 0);  // the terminating zero behind the data
  EXPECT_EQ(error, 7u);     // untouched without status 0x01
}

TEST(ZwlTransaction, DataLengthLimitIsChecked) {
  ScriptedChannel ch;
  // One reply is enough, since only the first of the three calls gets as far as reading.
  ch.reply(frame(0x0207, 0x00));
  std::vector<uint8_t> reply(100);
  uint32_t error = 0;
  int32_t length = 99;
  // 65540 is the largest length accepted. It is 0x00010004, sent as 04 00 01 00, so this also
  // covers the third length byte; with the header the frame is 65552 bytes.
  EXPECT_EQ(set(ch, 0x0207, Bytes(65540, 0x5A), reply, length, error), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(ch.writes()[0].size(), 65552u);
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 12)), "02 19 91 07 04 00 01 00 00 02 07 00");

  // Removes the calls of the successful exchange, so that an empty trace below speaks for the two
  // refused ones alone.
  ch.clear_trace();
  length = 99;
  EXPECT_EQ(set(ch, 0x0207, Bytes(65541, 0x5A), reply, length, error), QELTA_ERR_DATA_TOO_LONG);
  // A real address keeps the null-pointer rule out of it: the refusal can only come from the
  // length -1, which gets the same code as a length that is too large.
  const uint8_t any = 0;
  EXPECT_EQ(ksZWLSet(static_cast<int32_t>(ch.id()), 0x0207, &any, -1, reply.data(), &length, &error, 1000),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "");  // nothing cleared, written or read
  EXPECT_EQ(length, 99);
}

// Statuses 1 to 4 map to an error each, while 0x05 and 0x07 count as success: a status without a
// mapping does not fail the call.
TEST(ZwlTransaction, UnitStatusAndErrorValue) {
  struct Case {
    uint8_t status;
    int32_t expected;
  } cases[] = {{0x00, QELTA_OK},
               {0x01, QELTA_ERR_DEVICE_ERROR},
               {0x02, QELTA_ERR_ZWL_STATUS_2},
               {0x03, QELTA_ERR_STATUS_3},
               {0x04, QELTA_ERR_ZWL_STATUS_4},
               {0x05, QELTA_OK},
               {0x07, QELTA_OK}};
  for (const auto& c : cases) {
    ScriptedChannel ch;
    // The two data bytes are read as an error value low byte first, 34 12 giving 0x1234, but only
    // under status 0x01. Otherwise they are plain reply data.
    ch.reply(frame(0x0100, c.status, hex_bytes("34 12")));
    std::vector<uint8_t> reply(300);
    int32_t length = 279;
    // A marker that no reply here can produce, so a write to error under the wrong status would
    // show.
    uint32_t error = 0xDEAD;
    EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error), c.expected) << int(c.status);
    EXPECT_EQ(error, c.status == 0x01 ? 0x1234u : 0xDEADu) << int(c.status);
    // The frame arrived whole, 12 + 2 bytes, so its length is reported even when the status makes
    // the call fail.
    EXPECT_EQ(length, 14);
  }
}

TEST(ZwlTransaction, ShortRepliesGive1103WithTheirLength) {
  ScriptedChannel ch;
  // A header with its last byte, the status, missing. The first read gets 11 bytes and a second
  // one asks for the single byte still due.
  Bytes eleven = frame(0x0100, 0x00);
  eleven.pop_back();
  ch.reply(eleven);
  std::vector<uint8_t> reply(300);
  int32_t length = 279;
  uint32_t error = 0;
  EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error), QELTA_ERR_SHORT_REPLY);
  EXPECT_EQ(length, 11);
  EXPECT_EQ(ch.trace(),
            "clear; write 12; sleep 200; read 12/1000; read 1/1000");  // then the time-out ran out

  // A header announcing 8 data bytes, of which 5 come: short as well.
  ScriptedChannel ch2;
  const Bytes whole = frame(0x0106, 0x00, hex_bytes("01 02 03 04 05 06 07 08"));
  // 17 of 20 bytes: the header is complete and the cut falls in the data, so the length returned
  // is 12 + 5.
  ch2.reply(Bytes(whole.begin(), whole.begin() + 17));
  length = 279;
  EXPECT_EQ(set(ch2, 0x0106, {}, reply, length, error), QELTA_ERR_SHORT_REPLY);
  EXPECT_EQ(length, 17);
}

TEST(ZwlTransaction, PeerThatClosesMidFrameGives1103) {
  ScriptedChannel ch;
  // Five bytes end in the middle of the length field, so the announced size cannot be known yet
  // and the next read asks for the 7 bytes left of the header. A read of 0 bytes then ends the
  // exchange without another attempt.
  ch.reply(hex_bytes("02 19 91 07 00")).nothing();  // a socket receive of 0 bytes: the peer closed
  std::vector<uint8_t> reply(300);
  int32_t length = 279;
  uint32_t error = 0;
  EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error), QELTA_ERR_SHORT_REPLY);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(ch.trace(), "clear; write 12; sleep 200; read 12/1000; read 7/1000");
}

TEST(ZwlTransaction, FirstReadFailureIsReturnedAndLeavesTheLength) {
  ScriptedChannel ch;
  // The failure comes before any byte has arrived. There is no partial frame to report, so the
  // channel's own error is returned instead of 1103 and length keeps the capacity.
  ch.fail(core::Status::Transfer);
  std::vector<uint8_t> reply(300);
  int32_t length = 279;
  uint32_t error = 0;
  EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error), QELTA_ERR_TRANSFER);
  EXPECT_EQ(length, 279);

  ScriptedChannel quiet;  // nothing at all: the read's time-out
  EXPECT_EQ(set(quiet, 0x0100, {}, reply, length, error), QELTA_ERR_TIMEOUT);
  EXPECT_EQ(length, 279);
}

TEST(ZwlTransaction, ClearAndWriteFailuresEndTheTransaction) {
  ScriptedChannel ch;
  // A failed clear stops the exchange before the write, and its code is passed on unchanged: 5 in,
  // 5 out.
  ch.script().purge_result = 5;
  std::vector<uint8_t> reply(300);
  int32_t length = 279;
  uint32_t error = 0;
  EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error), 5);
  EXPECT_EQ(ch.trace(), "clear");
  // The clear has to succeed again, or the second half would stop there and never reach the write
  // failure.
  ch.script().purge_result = 0;
  ch.script().write_result = core::Status::Timeout;
  ch.clear_trace();
  EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error), QELTA_ERR_TIMEOUT);
  // After a failed write there is neither the 200 ms wait nor a read, since no answer can be
  // expected.
  EXPECT_EQ(ch.trace(), "clear; write 12");
  EXPECT_EQ(length, 279);
}

TEST(ZwlTransaction, TimeoutBelowTenIsRaised) {
  ScriptedChannel ch;
  ch.reply(frame(0x0100, 0x00));
  std::vector<uint8_t> reply(300);
  int32_t length = 279;
  uint32_t error = 0;
  // The time-out of 0 becomes 10 for the read, while the wait of 200 before it stays as it is.
  EXPECT_EQ(set(ch, 0x0100, {}, reply, length, error, 0), QELTA_OK);
  EXPECT_EQ(ch.trace(), "clear; write 12; sleep 200; read 12/10");
}

TEST(ZwlTransaction, ReplyInPiecesIsAssembledAndTheNextFrameStays) {
  ScriptedChannel ch;
  Bytes table(19200);
  // Neighbouring bytes differ, so a piece stored a few bytes off its place would fail the
  // comparison with the original frame.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
  const Bytes big = frame(0x020A, 0x00, table);
  const Bytes pushed = frame(0x0501, 0x00, hex_bytes("11 22"));
  Bytes stream = big;
  stream.insert(stream.end(), pushed.begin(), pushed.end());
  // The first piece is 5 bytes and ends inside the 12-byte header, so the header itself has to be
  // put together from more than one read.
  ch.reply_in_pieces(stream, {5, 1460, 2920, 10000, 19000});
  std::vector<uint8_t> reply(65601);
  int32_t length = 0;
  uint32_t error = 0;
  EXPECT_EQ(set(ch, 0x020A, hex_bytes("01 0F 00 4B"), reply, length, error), QELTA_OK);
  EXPECT_EQ(length, 19212);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), reply.begin()));

  // The frame behind it is still there for the next read, whole.
  ch.clear_trace();
  // length still holds 19212 from the call before and would now be taken as the capacity; 0
  // selects the default again.
  length = 0;
  // The plain read neither clears nor writes. A clear here would throw away the waiting frame. Its
  // time-out of 5 is raised to 10 as well.
  EXPECT_EQ(ksZWLRead(static_cast<int32_t>(ch.id()), reply.data(), &length, &error, 5), QELTA_OK);
  EXPECT_EQ(length, 14);
  EXPECT_EQ(to_hex(Bytes(reply.begin(), reply.begin() + 14)), to_hex(pushed));
  EXPECT_EQ(ch.trace(), "read 12/10; read 2/10");
}

TEST(ZwlTransaction, CapacityBoundsTheRead) {
  ScriptedChannel ch;
  ch.reply(frame(0x0208, 0x00, Bytes(40, 0x11)));
  // Capacity 20 plus one byte for the terminator, filled with 0xEE so that the zero written at
  // index 20 is visible.
  std::vector<uint8_t> reply(21, 0xEE);
  int32_t length = 20;
  uint32_t error = 0;
  EXPECT_EQ(set(ch, 0x0208, {}, reply, length, error), QELTA_OK);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(reply[20], 0);  // the terminator, inside the capacity + 1 bytes
  // Of the 52-byte frame, 12 + 8 bytes fill the capacity. The remaining 32 are read and dropped,
  // because left in the channel they would be taken for the start of the next reply.
  EXPECT_EQ(ch.trace(), "clear; write 12; sleep 200; read 12/1000; read 8/1000; read 32/1000");
  EXPECT_TRUE(ch.script().steps.empty());  // the rest of the frame is gone, nothing behind it
}

TEST(ZwlRead, ZeroesTheHeadThenReadsOneFrame) {
  ScriptedChannel ch;
  // The fill shows which bytes the call touches: the first four are zeroed before the read, and
  // the fifth keeps 0xEE when nothing arrives.
  std::vector<uint8_t> buffer(300, 0xEE);
  int32_t length = 279;
  uint32_t error = 0;
  EXPECT_EQ(ksZWLRead(static_cast<int32_t>(ch.id()), buffer.data(), &length, &error, 50), QELTA_ERR_TIMEOUT);
  EXPECT_EQ(to_hex(Bytes(buffer.begin(), buffer.begin() + 5)), "00 00 00 00 EE");
  EXPECT_EQ(length, 279);
  EXPECT_EQ(ch.trace(), "read 12/50");

  // Status handling is shared with the transaction: 02 00 under status 0x01 becomes the error
  // value 2. length still holds 279, as the timed-out read left it alone.
  ch.reply(frame(0x0503, 0x01, hex_bytes("02 00")));
  EXPECT_EQ(ksZWLRead(static_cast<int32_t>(ch.id()), buffer.data(), &length, &error, 50), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error, 2u);
}

// A frame whose declared length is not reached before the time-out is cut, also when the bytes
// that came filled the capacity; bytes that do not start with 02 19 91 07 are no frame at all.
// Both give 1103 with the bytes received, for the command and the pushed-frame read alike.
TEST(ZwlCutFrames, ShortOfTheirLengthOrWithoutTheFixedBytesGive1103) {
  Bytes announcing_more = frame(0x0106, 0x00, Bytes(100, 0x11));
  // Bytes 4 to 7 now announce 0xFFFFFFF0, low byte first, while 100 data bytes follow. Taken as a
  // signed 32-bit number this would be -16, so the case also guards the length arithmetic.
  announcing_more[4] = 0xF0, announcing_more[5] = announcing_more[6] = announcing_more[7] = 0xFF;
  Bytes garbage(300);
  // The first byte is 5 rather than 0x02, so the very start already rules out a frame.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 5);
  Bytes wrong_fixed = frame(0x0106, 0x00, hex_bytes("01 02"));
  // Changes the last of the four fixed bytes from 0x07 to 0x08. The rest of the 14-byte frame is
  // consistent, so this byte alone must cause the refusal.
  wrong_fixed[3] = 0x08;
  const Bytes forty = frame(0x0208, 0x00, Bytes(40, 0x22));
  // capacity is the length passed in and length the one expected back. In the first case 30 of 52
  // bytes come with a capacity of 20: the buffer is full, yet the result is 1103 because the frame
  // never reached its announced end.
  struct Case {
    const char* what;
    Bytes reply;
    int32_t capacity;
    int32_t length;  // on return
  } cases[] = {
      {"capacity filled, the rest never comes", Bytes(forty.begin(), forty.begin() + 30), 20, 20},
      {"0xFFFFFFF0 announced, 100 bytes sent, small capacity", announcing_more, 16, 16},
      {"0xFFFFFFF0 announced, 100 bytes sent, default capacity", announcing_more, 0, 112},
      // Not a frame: what comes is read up to the capacity within the time-out, and judged.
      {"300 bytes of garbage, small capacity", garbage, 20, 20},
      {"300 bytes of garbage, default capacity", garbage, 0, 300},
      {"fourth fixed byte wrong", wrong_fixed, 0, 14},
  };
  for (const auto& c : cases) {
    for (const bool pushed : {false, true}) {
      // A new channel for each run, since a call uses up the scripted reply and the second mode
      // would otherwise find it gone.
      ScriptedChannel ch;
      ch.reply(c.reply);
      std::vector<uint8_t> reply(65601);
      int32_t length = c.capacity;
      uint32_t error = 0;
      const int32_t result = pushed ? ksZWLRead(static_cast<int32_t>(ch.id()), reply.data(), &length, &error, 1000)
                                    : set(ch, 0x0106, {}, reply, length, error);
      EXPECT_EQ(result, QELTA_ERR_SHORT_REPLY) << c.what << (pushed ? " (pushed)" : "");
      EXPECT_EQ(length, c.length) << c.what << (pushed ? " (pushed)" : "");
    }
  }
}

TEST(ZwlCutFrames, ATableReadOfGarbageHandsNothingBack) {
  ScriptedChannel ch;
  Bytes garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 5);
  ch.reply(garbage);
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  int32_t count = 16;
  uint32_t error = 0;
  // The transaction reports how many bytes of a bad reply it received; the table read does not
  // pass that on. count stays 16 and out keeps its fill, so the caller never sees garbage as table
  // content.
  EXPECT_EQ(ksZWLReadTable(static_cast<int32_t>(ch.id()), 7, out, &count, &error, 100), QELTA_ERR_SHORT_REPLY);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(out[0], 0xEE);
}

// One export call and the complete frame it must send. call is a plain function pointer, so the
// lambdas cannot capture and get the channel and error pointer as arguments.
struct CommandCase {
  const char* what;
  int32_t (*call)(int32_t channel, uint32_t* error);
  const char* request;
};

TEST(ZwlSession, LoginLogoutAndPasswordCommands) {
  // Kind selects the command: 0 and -1 log in with 01 01 and kind 3 with 05 03, while logout uses
  // 01 02 and 05 08. The password travels as its characters without a terminating zero, so "pw12"
  // has length 4 and "" sends a bare header.
  const CommandCase cases[] = {
      {"login kind 0", [](int32_t c, uint32_t* e) { return ksLoginZWL(c, 0, "pw12", e, 100); },
       "02 19 91 07 04 00 00 00 00 01 01 00 70 77 31 32"},
      {"login kind -1", [](int32_t c, uint32_t* e) { return ksLoginZWL(c, -1, "pw12", e, 100); },
       "02 19 91 07 04 00 00 00 00 01 01 00 70 77 31 32"},
      {"login kind 3", [](int32_t c, uint32_t* e) { return ksLoginZWL(c, 3, "pw12", e, 100); },
       "02 19 91 07 04 00 00 00 00 05 03 00 70 77 31 32"},
      {"login, empty password", [](int32_t c, uint32_t* e) { return ksLoginZWL(c, 0, "", e, 100); },
       "02 19 91 07 00 00 00 00 00 01 01 00"},
      {"logout kind 0", [](int32_t c, uint32_t* e) { return ksLogoutZWL(c, 0, e, 100); },
       "02 19 91 07 00 00 00 00 00 01 02 00"},
      {"logout kind 3", [](int32_t c, uint32_t* e) { return ksLogoutZWL(c, 3, e, 100); },
       "02 19 91 07 00 00 00 00 00 05 08 00"},
      {"password change", [](int32_t c, uint32_t* e) { return ksChangeZWLPassword(c, "new", e, 100); },
       "02 19 91 07 03 00 00 00 00 01 03 00 6E 65 77"},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    // The reply carries command 0, which matches none of the requests, and is still accepted: the
    // command in a reply is not compared with the one sent.
    ch.reply(frame(0, 0x00));
    uint32_t error = 0;
    EXPECT_EQ(c.call(static_cast<int32_t>(ch.id()), &error), QELTA_OK) << c.what;
    // Stops the test here if nothing was written, because the next line indexes the first write.
    ASSERT_EQ(ch.writes().size(), 1u) << c.what;
    EXPECT_EQ(to_hex(ch.writes()[0]), c.request) << c.what;
  }
}

TEST(ZwlSession, LoginReadsTheHeaderOnly) {
  ScriptedChannel ch;
  ch.reply(frame(0x0101, 0x01, hex_bytes("01 00")));
  uint32_t error = 0;
  EXPECT_EQ(ksLoginZWL(static_cast<int32_t>(ch.id()), 0, "wrong", &error, 100), QELTA_ERR_DEVICE_ERROR);
  // The error value lies beyond the 12 bytes asked for: it is read and dropped, so that the next
  // reply starts with its own header, and still passed back.
  EXPECT_EQ(ch.trace(), "clear; write 17; sleep 200; read 12/100; read 2/100");
  EXPECT_EQ(error, 1u);
  ch.reply(frame(0x0101, 0x00));
  // Succeeds only if the exchange before left nothing of its error data to be taken for this
  // reply's header.
  EXPECT_EQ(ksLoginZWL(static_cast<int32_t>(ch.id()), 0, "right", &error, 100), QELTA_OK);
}

TEST(ZwlSession, SuccessfulLogoutWaitsAFurther100ms) {
  ScriptedChannel ch;
  ch.reply(frame(0x0102, 0x00));
  uint32_t error = 0;
  EXPECT_EQ(ksLogoutZWL(static_cast<int32_t>(ch.id()), 0, &error, 100), QELTA_OK);
  EXPECT_EQ(ch.trace(), "clear; write 12; sleep 200; read 12/100; sleep 100");

  ch.clear_trace();
  ch.reply(frame(0x0102, 0x02));
  EXPECT_EQ(ksLogoutZWL(static_cast<int32_t>(ch.id()), 0, &error, 100), QELTA_ERR_ZWL_STATUS_2);
  // The extra wait follows success only; a refused logout returns right after the header.
  EXPECT_EQ(ch.trace(), "clear; write 12; sleep 200; read 12/100");
}

TEST(ZwlTables, ChecksComeBeforeAnythingIsSent) {
  struct Case {
    // The count is checked before the table number: table 11 with 300 gives the limit error, with
    // 240 the range error. Numbers outside the tables are held to 240, as table 6 is, while tables
    // 1, 2 and 10 have limits of their own. A negative count is a limit error too.
    int32_t table, count, expected;
  } cases[] = {
      {0, 10, QELTA_ERR_RANGE},   {11, 240, QELTA_ERR_RANGE},  {11, 300, QELTA_ERR_LIMIT},
      {-1, 241, QELTA_ERR_LIMIT}, {6, 241, QELTA_ERR_LIMIT},   {2, 19201, QELTA_ERR_LIMIT},
      {1, 3842, QELTA_ERR_LIMIT}, {10, 3073, QELTA_ERR_LIMIT}, {6, -1, QELTA_ERR_LIMIT},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch;
    uint8_t out[20000] = {};
    int32_t count = c.count;
    uint32_t error = 0;
    EXPECT_EQ(ksZWLReadTable(static_cast<int32_t>(ch.id()), c.table, out, &count, &error, 100), c.expected)
        << "read " << c.table << "/" << c.count;
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(ksZWLWriteTable(static_cast<int32_t>(ch.id()), c.table, out, c.count, &error, 100), c.expected)
        << "write " << c.table << "/" << c.count;
    // Covers the read and the write together, as both ran on this channel and neither may touch
    // it.
    EXPECT_EQ(ch.trace(), "");
  }
}

TEST(ZwlTables, ReadSendsStartAndCountAndStoresAtMostTheCount) {
  struct Case {
    int32_t table, count;
    const char* request;
  } cases[] = {{6, 240, "D3 82 F0 00"}, {1, 3841, "00 00 01 0F"}, {2, 19200, "01 0F 00 4B"}, {10, 0, "EA A9 00 00"}};
  for (const auto& c : cases) {
    ScriptedChannel ch;
    ch.reply(frame(0x020A, 0x00, Bytes(static_cast<size_t>(c.count), 0x6B)));
    // One byte beyond the count keeps 0xEE and would reveal a store past the end, such as a
    // terminator written into the caller's buffer.
    std::vector<uint8_t> out(static_cast<size_t>(c.count) + 1, 0xEE);
    int32_t count = c.count;
    uint32_t error = 0;
    EXPECT_EQ(ksZWLReadTable(static_cast<int32_t>(ch.id()), c.table, out.data(), &count, &error, 100), QELTA_OK);
    // Skips the fixed bytes, the length and the zero, so the comparison starts at the command in
    // byte 9.
    EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin() + 9, ch.writes()[0].end())), std::string("02 0A 00 ") + c.request);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(out[static_cast<size_t>(c.count)], 0xEE);
  }

  // A unit that sends more than asked: only the count is stored.
  ScriptedChannel ch;
  ch.reply(frame(0x020A, 0x00, hex_bytes("01 02 03 04 05 06")));
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  int32_t count = 4;
  uint32_t error = 0;
  EXPECT_EQ(ksZWLReadTable(static_cast<int32_t>(ch.id()), 7, out, &count, &error, 100), QELTA_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(to_hex(Bytes(out, out + 5)), "01 02 03 04 EE");

  // Fewer than asked: what came.
  ch.reply(frame(0x020A, 0x00, hex_bytes("09 08")));
  // count was the result of the last call and is the wanted number for the next, so it is set
  // again before each one. Here 2 bytes come for 4 wanted, which is a success with count lowered
  // to 2.
  count = 4;
  EXPECT_EQ(ksZWLReadTable(static_cast<int32_t>(ch.id()), 7, out, &count, &error, 100), QELTA_OK);
  EXPECT_EQ(count, 2);

  // A failure leaves the output and the count alone.
  ch.reply(frame(0x020A, 0x03));
  count = 4;
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ksZWLReadTable(static_cast<int32_t>(ch.id()), 7, out, &count, &error, 100), QELTA_ERR_STATUS_3);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(ZwlTables, WriteSendsAddressCountAndData) {
  ScriptedChannel ch;
  ch.reply(frame(0x0209, 0x00));
  const Bytes data(19200, 0x3C);
  uint32_t error = 0;
  EXPECT_EQ(ksZWLWriteTable(static_cast<int32_t>(ch.id()), 2, data.data(), 19200, &error, 100), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(ch.writes()[0].size(), 19216u);
  // The announced length covers start, count and data: 4 + 19200 = 19204 = 0x4B04, sent as 04 4B
  // 00 00. The 17th byte is the first of the table data, directly behind the count.
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 17)),
            "02 19 91 07 04 4B 00 00 00 02 09 00 01 0F 00 4B 3C");
  EXPECT_EQ(ch.trace(), "clear; write 19216; sleep 200; read 12/100");
}

}  // namespace
