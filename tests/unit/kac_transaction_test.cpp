// KAC transactions against a scripted port on the virtual clock: request bytes, pauses, re-read
// budgets, reply-length rules, status mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/channel_table.h"
#include "kac/agent_code.h"
#include "kac/sequence.h"
#include "kac/transaction.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::kac {
namespace {

using core::Status;
using test::Bytes;
using test::hex_bytes;
using test::KacReply;
using test::ScriptedChannel;
using test::to_hex;

// Runs the read, write, read/write, RQF and restart commands on a scripted channel. A test queues
// replies, calls a command, then compares the bytes written, the trace of clears, sleeps, writes
// and reads, the status and the reported length. The sequence counter and the agent code live
// outside the channel and outlast a test, so the fixture resets both before each test and clears
// the code again afterwards.
class KacTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sequence(0);
    set_agent_code(nullptr, 0);
  }
  void TearDown() override { set_agent_code(nullptr, 0); }

  Status read(uint8_t command = 0x01, uint32_t timeout = 500) {
    return read_command(ch.id(), 1, command, reply_of(reply.data(), length), timeout);
  }
  // Position 0 makes rfind match at the start of an entry only; reads that fail or return nothing
  // are counted too.
  size_t reads() {
    size_t n = 0;
    for (const auto& t : ch.script().trace) n += t.rfind("read", 0) == 0;
    return n;
  }

  ScriptedChannel ch{ScriptedChannel::Socket};
  std::array<uint8_t, 2100> reply{};
  // Goes in as the capacity and comes back as the reply length, so a positive value must not
  // exceed the size of the reply buffer. With 0 a read asks for 276 bytes.
  int32_t length = 0;
};

// The length counts the command byte, so a read without data sends 1, preceded by its complement
// FE. The trace fixes the order: clear, pause, write, pause, read.
TEST_F(KacTransaction, ReadSendsTheFrameAndKeepsTheSchedule) {
  const Bytes answer = KacReply{.payload = {0x01, 0x24, 0x03, 0x09}}.bytes();
  ch.reply(answer);
  EXPECT_EQ(read(), Status::Ok);
  ASSERT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(to_hex(ch.writes()[0]), "19 00 01 00 00 00 00 FE 01 01 B1 D6 03");
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 276/500");
  EXPECT_EQ(length, static_cast<int32_t>(answer.size()));
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + length), answer);
  EXPECT_EQ(peek_sequence(), 1);
}

// A frame carries the counter's value from before it advances, so the two requests show 255 and
// then 0.
TEST_F(KacTransaction, SequenceWrapsAfter255) {
  set_sequence(255);
  ch.reply(KacReply{.sequence = 255}.bytes()).reply(KacReply{}.bytes());
  EXPECT_EQ(read(), Status::Ok);
  // Without this reset the length of the first reply would be the capacity of the second read.
  length = 0;
  EXPECT_EQ(read(), Status::Ok);
  EXPECT_EQ(ch.writes()[0][1], 0xFF);
  EXPECT_EQ(ch.writes()[1][1], 0x00);
}

TEST_F(KacTransaction, CapacityAndTimeoutRules) {
  ch.reply(KacReply{}.bytes()).reply(KacReply{}.bytes());
  // A positive capacity is used as it is, while -5 falls back to 276 like 0. The timeouts 3 and 0
  // are both raised to 10.
  length = 40;
  EXPECT_EQ(read(0x01, 3), Status::Ok);
  length = -5;
  EXPECT_EQ(read(0x01, 0), Status::Ok);
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 13; sleep 100; read 40/10; clear; sleep 10; write 13; sleep "
            "100; read 276/10");
}

// The second read asks only for the room left, 276 - 7 = 269, so the joined reply cannot pass the
// capacity. Another pause of 100 comes before it.
TEST_F(KacTransaction, ReplyInTwoPiecesIsJoined) {
  const Bytes answer = KacReply{.payload = {0x01, 1, 2, 3, 4, 5}}.bytes();
  ch.reply_in_pieces(answer, {7});
  EXPECT_EQ(read(), Status::Ok);
  EXPECT_EQ(length, static_cast<int32_t>(answer.size()));
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 276/500; sleep 100; read 269/500");
}

// The missing end byte keeps the frame open. Eight empty reads are queued but only five are used,
// so the budget ends the loop and not the script: one first read plus five re-reads make 6. The
// sleeps are 10 before the write, 100 after it and 100 before each re-read.
TEST_F(KacTransaction, ReplyThatNeverClosesGives1006AfterFiveRereads) {
  const Bytes answer = KacReply{}.bytes();
  ch.reply(Bytes(answer.begin(), answer.end() - 1));
  for (int i = 0; i < 8; ++i) ch.nothing();  // the socket reads nothing each time
  length = 77;
  EXPECT_EQ(read(), Status::Crc);
  EXPECT_EQ(reads(), 6u);
  EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{10, 100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(length, 77) << "the length is kept when the CRC failed";
}

// The timeout of the second read is dropped, and the five bytes held so far are judged as they
// are, which gives Crc. The rest of the frame stays queued and is never asked for.
TEST_F(KacTransaction, FailedRereadEndsTheLoopAndIsNotReported) {
  const Bytes answer = KacReply{}.bytes();
  ch.reply(Bytes(answer.begin(), answer.begin() + 5))
      .fail(Status::Timeout)
      .reply(Bytes(answer.begin() + 5, answer.end()));
  EXPECT_EQ(read(), Status::Crc);
  EXPECT_EQ(reads(), 2u);
}

// A failure before any byte has arrived goes to the caller as it is, unlike a failed re-read, and
// the length is left alone.
TEST_F(KacTransaction, FirstReadFailureIsReturnedUnchanged) {
  ch.fail(Status::Timeout);
  length = 9;
  EXPECT_EQ(read(), Status::Timeout);
  EXPECT_EQ(length, 9);
  ch.script().write_result = Status::Transfer;
  EXPECT_EQ(read(), Status::Transfer);
  // write_result still says Transfer here. The clear runs before the write, so its 9 is what comes
  // back.
  ch.script().purge_result = 9;
  EXPECT_EQ(code(read()), 9) << "a clear failure is the platform's error number";
}

TEST_F(KacTransaction, ReplyLengthRules) {
  // 12 bytes with a correct CRC: 1103, and the length is reported.
  Bytes twelve = hex_bytes("19 00 01 00 00 00 00 00 FF");
  // The CRC has to be right for the frame to reach the length rule; otherwise the result would be
  // Crc, as for the two bytes below.
  const uint16_t crc = core::crc16_arc(twelve);
  twelve.insert(twelve.end(), {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), 0x03});
  ch.reply(twelve);
  EXPECT_EQ(read(), Status::ShortReply);
  EXPECT_EQ(length, 12);

  // Two bytes and then silence (a peer that closed): 1006, never read past them.
  length = 0;
  ch.reply(hex_bytes("00 00"));
  EXPECT_EQ(read(), Status::Crc);
  EXPECT_EQ(length, 0);
}

// Of the values tried, 0x01 to 0x04 become errors, while 0x05 and 0xFF pass as Ok. The replies all
// carry sequence 0 while the requests count up from 0 to 6, so a reply is not refused for a
// sequence that differs from its request.
TEST_F(KacTransaction, StatusByteMapping) {
  const std::pair<uint8_t, Status> cases[] = {{0x00, Status::Ok},
                                              {0x01, Status::DeviceError},
                                              {0x02, Status::DeviceStatus2},
                                              {0x03, Status::DeviceStatus3},
                                              {0x04, Status::DeviceStatus4},
                                              {0x05, Status::Ok},
                                              {0xFF, Status::Ok}};
  for (const auto& [byte, expected] : cases) {
    const Bytes answer = KacReply{.status = byte}.bytes();
    ch.reply(answer);
    length = 0;
    EXPECT_EQ(read(), expected) << int(byte);
    EXPECT_EQ(length, static_cast<int32_t>(answer.size())) << "reported also on a device error";
  }
}

// Protocol 2 changes both the start byte (0x59) and the end byte (0x07) of a read, and the reply
// is held to the same end byte.
TEST_F(KacTransaction, ProtocolTwoFramesAndEndByte) {
  ASSERT_EQ(core::set_protocol(ch.id(), 2), Status::Ok);
  ch.reply(KacReply{.start = 0x59, .end = 0x07}.bytes()).reply(KacReply{}.bytes());
  EXPECT_EQ(read(), Status::Ok);
  EXPECT_EQ(ch.writes()[0].front(), 0x59);
  EXPECT_EQ(ch.writes()[0].back(), 0x07);
  length = 0;
  EXPECT_EQ(read(), Status::EndByte) << "a reply ending 0x03 on a protocol-2 channel";

  // RQF and restart keep 0x19 ... 0x03 there.
  ch.reply(KacReply{.start = 0x91}.bytes()).reply(KacReply{.payload = {0x00}}.bytes());
  length = 0;
  EXPECT_EQ(rqf_command(ch.id(), 0x30, 1, 0x01, {}, reply_of(reply.data(), length), 500), Status::Ok);
  EXPECT_EQ(restart(ch.id(), 1, 500), Status::Ok);
  EXPECT_EQ(ch.writes()[2].front(), 0x19);
  EXPECT_EQ(ch.writes()[2].back(), 0x03);
  EXPECT_EQ(ch.writes()[3].front(), 0x19);
  core::set_protocol(ch.id(), 0);
}

// Five bytes are stored but a frame carries the first three. The reply holds a code other than
// ours, is still accepted, and reaches the caller descrambled.
TEST_F(KacTransaction, AgentCodeIsScrambledInAndOutOfReadsAndWrites) {
  const uint8_t code[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  set_agent_code(code, 5);
  KacReply answer{.agent = {0xA1, 0xB2, 0xC3}};
  ch.reply(answer.bytes()).reply(answer.bytes());
  EXPECT_EQ(read(), Status::Ok);
  EXPECT_EQ(to_hex(ch.writes()[0]), "19 00 01 59 E7 37 00 FE 01 01 CF AF 03");
  EXPECT_EQ(to_hex(Bytes(reply.begin() + 3, reply.begin() + 6)), "A1 B2 C3");

  const Bytes data{1, 2, 3};
  length = 0;
  EXPECT_EQ(write_command(ch.id(), 1, 0x05, data, reply_of(reply.data(), length), 500), Status::Ok);
  Bytes sent = ch.writes()[1];
  EXPECT_EQ(sent[6], kTypeWrite);
  descramble_header(sent.data(), sent.size());
  EXPECT_EQ(to_hex(Bytes(sent.begin() + 3, sent.begin() + 6)), "12 34 56");
  // The CRC covers the code in clear, so it is checked after descrambling.
  EXPECT_TRUE(crc_closes(sent.data(), sent.size()));
}

// The context is the test's vector; each call appends a copy of the bytes as one entry.
void QELTA_CALL keep_traced(void* context, int32_t, int32_t, const uint8_t* bytes, int32_t count, uint64_t) {
  static_cast<std::vector<Bytes>*>(context)->emplace_back(bytes, bytes + count);
}

// The scrambled agent code descrambles with the frame's own sequence and CRC bytes, and the CRC
// over it narrows the code down to a few guesses: the trace shows neither, in the request that
// carries our code and in the reply that carries the controller's. Frames without a code (all 0)
// go to the trace as they are.
TEST_F(KacTransaction, AgentCodeAndItsCrcNeverShowInTheTrace) {
  struct Case {
    std::array<uint8_t, 3> ours;
    std::array<uint8_t, 3> controllers;
    bool request_masked;
    bool reply_masked;
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x56}, {0xA1, 0xB2, 0xC3}, true, true},
      {{0, 0, 0}, {0xA1, 0xB2, 0xC3}, false, true},  // kacGetAgentCode before any code is set
      {{0, 0, 0}, {0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    set_agent_code(c.ours.data(), 3);
    std::vector<Bytes> traced;
    ASSERT_EQ(qeltaSetTrace(keep_traced, &traced), QELTA_OK);
    // A channel of its own for each case, so that writes()[0] is this case's request.
    ScriptedChannel channel{ScriptedChannel::Socket};
    const Bytes answer = KacReply{.agent = c.controllers, .payload = {0x01, 0x24, 0x03}}.bytes();
    channel.reply_in_pieces(answer, {4, 11});  // the agent bytes and the CRC each in a later piece
    length = 0;
    EXPECT_EQ(read_command(channel.id(), 1, 0x01, reply_of(reply.data(), length), 500), Status::Ok);
    // The callback holds a pointer to traced, so it has to be removed before the vector goes out
    // of scope at the end of the pass.
    qeltaSetTrace(nullptr, nullptr);
    // One entry for the write and one for each of the three pieces read.
    ASSERT_EQ(traced.size(), 4u);
    const Bytes& wire = channel.writes()[0];
    Bytes request = wire;
    // Bytes 3 to 5 are the agent code. The CRC sits at 10 and 11 in the 13-byte request, and at 13
    // and 14 in the reply, after 10 header bytes and 3 of payload.
    if (c.request_masked) request[3] = request[4] = request[5] = request[10] = request[11] = 0x2A;
    EXPECT_EQ(to_hex(traced[0]), to_hex(request));
    Bytes read = traced[1];
    read.insert(read.end(), traced[2].begin(), traced[2].end());
    read.insert(read.end(), traced[3].begin(), traced[3].end());
    Bytes expected = answer;
    if (c.reply_masked) expected[3] = expected[4] = expected[5] = expected[13] = expected[14] = 0x2A;
    EXPECT_EQ(to_hex(read), to_hex(expected));
  }
}

TEST_F(KacTransaction, ReadWriteNeverCarriesTheAgentCode) {
  const uint8_t code[] = {0x12, 0x34, 0x56};
  set_agent_code(code, 3);
  // Bytes 3..5 of a read/write reply are taken as they come (not descrambled).
  ch.reply(KacReply{.agent = {9, 9, 9}, .scramble = false}.bytes());
  EXPECT_EQ(rw_command(ch.id(), 1, 0x03, Bytes{0x07}, reply_of(reply.data(), length), 500), Status::Ok);
  // 26 characters are the first nine bytes, up to the length: 02 counts the command and one data
  // byte, and FD is its complement. Bytes 3 to 5 stay 0 although a code is set.
  EXPECT_EQ(to_hex(ch.writes()[0]).substr(0, 26), "19 00 01 00 00 00 02 FD 02");
  EXPECT_EQ(to_hex(Bytes(reply.begin() + 3, reply.begin() + 6)), "09 09 09");
}

TEST_F(KacTransaction, DataLimitsAreRefusedBeforeSending) {
  EXPECT_EQ(write_command(ch.id(), 1, 0x16, Bytes(kWriteDataLimit + 1), reply_of(reply.data(), length), 500),
            Status::DataTooLong);
  // With the command byte, 255 data bytes make 256, which the one-byte length cannot hold.
  EXPECT_EQ(rw_command(ch.id(), 1, 0x1F, Bytes(255), reply_of(reply.data(), length), 500), Status::DataTooLong);
  EXPECT_EQ(rw_long_command(ch.id(), 1, 0x1F, Bytes(kWriteDataLimit + 1), reply_of(reply.data(), length), 500),
            Status::DataTooLong);
  EXPECT_EQ(rqf_command(ch.id(), 0x30, 1, 0x01, Bytes(kRqfDataLimit + 1), reply_of(reply.data(), length), 500),
            Status::DataTooLong);
  uint8_t data[4] = {};
  // 65541 is 65536 + 5, so a count cut to 16 bits would look like 5 and pass. The array has only 4
  // bytes, so the refusal must come before the data is read.
  EXPECT_EQ(kacHWRWCommandRQF(0x30, 1, 1, data, 65541, reply.data(), &length, static_cast<int32_t>(ch.id()), 500),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacHWWriteCommand(1, 1, data, -1, reply.data(), &length, static_cast<int32_t>(ch.id()), 500),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "") << "nothing touched the channel";
  // A refused call takes no sequence number either.
  EXPECT_EQ(peek_sequence(), 0);
}

TEST_F(KacTransaction, LongWritesAndLongReadWrites) {
  ch.reply(KacReply{}.bytes()).reply(KacReply{}.bytes());
  EXPECT_EQ(write_command(ch.id(), 1, 0x16, Bytes(kWriteDataLimit, 0x5A), reply_of(reply.data(), length), 500),
            Status::Ok);
  EXPECT_EQ(ch.writes()[0].size(), 2048u);
  length = 0;
  EXPECT_EQ(rw_long_command(ch.id(), 1, 0x1F, Bytes(600, 0x11), reply_of(reply.data(), length), 500), Status::Ok);
  const Bytes& sent = ch.writes()[1];
  // The long form adds 15 bytes to the data: 12 up to and including the command, 2 of CRC and the
  // end byte.
  ASSERT_EQ(sent.size(), 615u);
  // The length is 601 (0x0259) with the command, sent low byte first as 59 02 after the 0. The
  // check byte is the complement of 59 xor 02 = 5B, which is A4.
  EXPECT_EQ(to_hex(Bytes(sent.begin() + 3, sent.begin() + 12)), "00 00 00 02 A4 00 59 02 1F");
}

// RQF allows six re-reads where a read allows five, and pauses only twice in all, with no sleep
// between re-reads. The frame type is the one the caller passes.
TEST_F(KacTransaction, RqfScheduleAndRereadBudget) {
  const Bytes answer = KacReply{.start = 0x91}.bytes();
  ch.reply(Bytes(answer.begin(), answer.end() - 1));
  for (int i = 0; i < 10; ++i) ch.nothing();
  EXPECT_EQ(rqf_command(ch.id(), 0x30, 1, 0x01, Bytes{0xAB}, reply_of(reply.data(), length), 500), Status::Crc);
  EXPECT_EQ(reads(), 7u);
  EXPECT_EQ(ch.clock().sleeps(), (std::vector<uint32_t>{200, 500}));
  EXPECT_EQ(ch.writes()[0][6], 0x30);
}

// The stray 0x19 would start an ordinary reply but is skipped here, as this frame starts with
// 0x91. The first chunk ends at byte 8 of the frame, before its length bytes, so the size is known
// only after the second read. The caller gets the frame from reply[0] on, with the code in clear.
TEST_F(KacTransaction, RqfFindsTheFrameBehindStrayBytesAndMovesIt) {
  const uint8_t code[] = {0x21, 0x43, 0x65};
  set_agent_code(code, 3);
  const Bytes answer = KacReply{.start = 0x91, .agent = {0x21, 0x43, 0x65}, .payload = {0x01, 0xCA, 0xFE}}.bytes();
  Bytes first = hex_bytes("EE 19 03");
  first.insert(first.end(), answer.begin(), answer.begin() + 8);
  ch.reply(first).reply(Bytes(answer.begin() + 8, answer.end()));
  EXPECT_EQ(rqf_command(ch.id(), 0x30, 1, 0x01, {}, reply_of(reply.data(), length), 500), Status::Ok);
  ASSERT_EQ(length, static_cast<int32_t>(answer.size()));
  EXPECT_EQ(reply[0], 0x91);
  EXPECT_EQ(to_hex(Bytes(reply.begin() + 3, reply.begin() + 6)), "21 43 65");
  EXPECT_EQ(to_hex(Bytes(reply.begin() + 10, reply.begin() + 13)), "01 CA FE");
}

// The declared payload of 2 gives 10 + 2 + 3 = 15 bytes. The three after it are dropped, even
// though they begin like another frame.
TEST_F(KacTransaction, RqfCutsBytesAfterTheDeclaredFrame) {
  const Bytes answer = KacReply{.start = 0x91, .payload = {0x01, 0x02}}.bytes();
  Bytes chunk = answer;
  chunk.insert(chunk.end(), {0x91, 0x00, 0x00});
  ch.reply(chunk);
  EXPECT_EQ(rqf_command(ch.id(), 0x30, 1, 0x01, {}, reply_of(reply.data(), length), 500), Status::Ok);
  EXPECT_EQ(length, static_cast<int32_t>(answer.size()));
}

// No byte at all has a status of its own, apart from the Crc of an incomplete frame, and the
// length is left as it was.
TEST_F(KacTransaction, RqfNothingReceived) {
  for (int i = 0; i < 8; ++i) ch.nothing();
  length = 5;
  EXPECT_EQ(rqf_command(ch.id(), 0x30, 1, 0x01, {}, reply_of(reply.data(), length), 500), Status::RqfNothing);
  EXPECT_EQ(length, 5);
}

// An agent code, sequence 77 and protocol 2 are all set, and none of them reaches the frame. The
// counter is not advanced, the read asks for 30 bytes instead of 276, and the timeout 0 is raised
// to 10.
TEST_F(KacTransaction, RestartIsFixed) {
  const uint8_t code[] = {0x12, 0x34, 0x56};
  set_agent_code(code, 3);
  set_sequence(77);
  ASSERT_EQ(core::set_protocol(ch.id(), 2), Status::Ok);
  ch.clear_trace();
  ch.reply(KacReply{.frame_type = 0x11, .payload = {0x00}}.bytes());
  EXPECT_EQ(restart(ch.id(), 1, 0), Status::Ok);
  EXPECT_EQ(to_hex(ch.writes()[0]), "19 00 01 00 00 00 11 FE 01 00 75 2A 03");
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 30/10");
  EXPECT_EQ(peek_sequence(), 77);
  core::set_protocol(ch.id(), 0);
}

// The first payload byte repeats the command and is not part of the data, so a payload of 5 yields
// a count of 4.
TEST_F(KacTransaction, ReadCommandExCopiesTheReplyData) {
  const int32_t id = static_cast<int32_t>(ch.id());
  uint8_t out[260];
  int32_t count = -1;
  ch.reply(KacReply{.payload = {0x05, 'K', '1', 0x12, 0x20}}.bytes());
  EXPECT_EQ(kacHWReadCommandEX(1, 0x05, nullptr, 0, out, &count, id, 500), QELTA_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(to_hex(Bytes(out, out + 4)), "4B 31 12 20");

  // Long form: byte 9 = 0, the data length is L - 1 (within the 276-byte capacity).
  Bytes payload(260, 0x33);
  payload[0] = 0x05;
  payload[259] = 0x44;
  // The whole frame takes 12 + 260 + 3 = 275 bytes, one less than the capacity. The 259 data bytes
  // fit the 260 of out.
  ch.reply(KacReply{.payload = payload}.bytes());
  EXPECT_EQ(kacHWReadCommandEX(1, 0x05, nullptr, 0, out, &count, id, 500), QELTA_OK);
  EXPECT_EQ(count, 259);
  EXPECT_EQ(Bytes(out, out + 259), Bytes(payload.begin() + 1, payload.end()));

  std::memset(out, 0xEE, sizeof out);
  ch.reply(KacReply{.status = 0x03}.bytes());
  EXPECT_EQ(kacHWReadCommandEX(1, 0x05, nullptr, 0, out, &count, id, 500), QELTA_ERR_STATUS_3);
  EXPECT_EQ(count, 0);
  Bytes cleared(sizeof out, 0xEE);  // the first four bytes cleared, nothing else written
  std::fill(cleared.begin(), cleared.begin() + 4, 0x00);
  EXPECT_EQ(Bytes(out, out + sizeof out), cleared);
}

// Shows all five stored bytes, which a request would not, as it carries only three.
std::string stored() {
  const auto code = agent_code();
  return to_hex(Bytes(code.begin(), code.end()));
}

TEST_F(KacTransaction, AgentCodeExports) {
  const int32_t id = static_cast<int32_t>(ch.id());
  const uint8_t seven[] = {1, 2, 3, 4, 5, 6, 7};
  // Bytes beyond the fifth are ignored, a negative count stores all zeros, and a short code is
  // filled up with zeros. All three calls return OK.
  EXPECT_EQ(kacSetAgentCode(0, seven, 7, 0, 0), QELTA_OK);
  EXPECT_EQ(stored(), "01 02 03 04 05");
  EXPECT_EQ(kacSetAgentCode(0, seven, -1, 0, 0), QELTA_OK);
  EXPECT_EQ(stored(), "00 00 00 00 00");
  EXPECT_EQ(kacSetAgentCode(0, seven, 2, 0, 0), QELTA_OK);
  EXPECT_EQ(stored(), "01 02 00 00 00");

  uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  int32_t count = -1;
  // The code is taken from the reply's header, not from its payload, which holds only the command
  // byte. A header of zeros is therefore returned as the code 00 00 00.
  ch.reply(KacReply{.agent = {0xA1, 0xB2, 0xC3}, .payload = {0x42}}.bytes());
  EXPECT_EQ(kacGetAgentCode(1, out, &count, id, 500), QELTA_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(to_hex(Bytes(out, out + 3)), "A1 B2 C3");
  EXPECT_EQ(ch.writes()[0][9], 0x42);

  ch.reply(KacReply{.payload = {0x42}}.bytes());
  EXPECT_EQ(kacGetAgentCode(1, out, &count, id, 500), QELTA_OK);
  EXPECT_EQ(to_hex(Bytes(out, out + 3)), "00 00 00");

  const Bytes refused = KacReply{.status = 0x01, .payload = {0x42}}.bytes();
  ch.reply(refused);
  EXPECT_EQ(kacGetAgentCode(1, out, &count, id, 500), QELTA_ERR_DEVICE_ERROR);
  // On a device error the count is the length of the whole reply, 14 here, and not that of a code.
  // When nothing was received it is 0.
  EXPECT_EQ(count, static_cast<int32_t>(refused.size()));
  ch.fail(Status::Timeout);
  EXPECT_EQ(kacGetAgentCode(1, out, &count, id, 500), QELTA_ERR_TIMEOUT);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qelta::kac
