// Dump frames and blocks, the dump drivers against a scripted controller, and the M5 conversion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kac/dump.h"
#include "kac_test_frames.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "support/scripted.h"

namespace qelta::kac {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::ScriptedChannel;
using test::to_hex;

// A controller reply around `payload`, in the short form up to 255 payload bytes.
Bytes reply_frame(uint8_t status, const Bytes& payload, bool force_long = false) {
  Bytes r = {0x91, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, status};
  const size_t l = payload.size();
  // The payload must not be empty: a length byte of 00 at offset 9 would read as the long-form
  // marker.
  if (l <= 255 && !force_long) {
    r.push_back(static_cast<uint8_t>(~l));
    r.push_back(static_cast<uint8_t>(l));
  } else {
    // The check byte covers both length bytes. For 303 payload bytes, 2F and 01, it is the
    // complement of 2E, which is D1.
    r.push_back(static_cast<uint8_t>(~((l & 0xFF) ^ (l >> 8))));
    r.push_back(0x00);
    r.push_back(static_cast<uint8_t>(l & 0xFF));
    r.push_back(static_cast<uint8_t>(l >> 8));
  }
  r.insert(r.end(), payload.begin(), payload.end());
  // The CRC runs from the start byte to the end of the payload, so it has to be computed before
  // the tail is added. It is stored low byte first.
  const uint16_t crc = core::crc16_arc(r.data(), static_cast<int32_t>(r.size()));
  r.push_back(static_cast<uint8_t>(crc & 0xFF));
  r.push_back(static_cast<uint8_t>(crc >> 8));
  r.push_back(0x03);
  return r;
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
  return b;
}

// A block reply: the payload is the command echo, two more header bytes, then the block.
Bytes block_reply(const Bytes& block, bool force_long = false) {
  Bytes payload = {0x02, 0x00, 0x00};
  payload.insert(payload.end(), block.begin(), block.end());
  return reply_frame(0x00, payload, force_long);
}

std::string temp_path(const char* name) {
  // The process id keeps test runs that share a temporary directory from using each other's files.
  return ::testing::TempDir() + "qelta_" + name + "_" + std::to_string(::getpid());
}

Bytes file_bytes(const std::string& path) {
  // A missing file gives the same empty result as an empty one, so tests that need the difference
  // call `exists`.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(KacDumpRequest, StartNextAndAddress) {
  uint8_t out[kDumpRequestCapacity];
  const uint8_t legal[] = {0x01, 0x01}, m5[] = {0x01, 0x02}, next[] = {0x02};
  EXPECT_EQ(to_hex(Bytes(out, out + build_dump_request(1, legal, 2, out))),
            "19 00 01 00 00 00 14 FD 02 01 01 17 F3 03");
  EXPECT_EQ(to_hex(Bytes(out, out + build_dump_request(1, m5, 2, out))), "19 00 01 00 00 00 14 FD 02 01 02 57 F2 03");
  EXPECT_EQ(to_hex(Bytes(out, out + build_dump_request(1, next, 1, out))), "19 00 01 00 00 00 14 FE 01 02 F4 27 03");
  ASSERT_EQ(build_dump_request(0x0102, next, 1, out), 13u);
  EXPECT_EQ(out[2], 0x02);
  EXPECT_EQ(out[3], 0x01);

  const Bytes data = pattern(kDumpDataLimit, 0);
  const size_t n = build_dump_request(1, data.data(), 256, out);
  ASSERT_EQ(n, 256u + 14);
  EXPECT_EQ(to_hex(Bytes(out + 7, out + 11)), "FE 00 00 01");  // NOT(1 ^ 0), long marker, 256
  EXPECT_EQ(out[11], 0x00);
  EXPECT_EQ(build_dump_request(1, data.data(), kDumpDataLimit, out), kDumpRequestCapacity);
  EXPECT_EQ(build_dump_request(1, data.data(), kDumpDataLimit + 1, out), 0u);
}

TEST(KacDumpBlock, TakenByTheReplyForm) {
  struct Case {
    Bytes reply;
    size_t offset, count;
  } cases[] = {
      {block_reply(pattern(5, 0)), 13, 5},         {block_reply(pattern(6, 0)), 13, 6},
      {block_reply(pattern(247, 0)), 13, 247},  // 263 bytes, still the short form
      {block_reply(pattern(252, 0)), 13, 252},     {block_reply(pattern(300, 0)), 15, 300},
      {block_reply(pattern(20, 0), true), 15, 20}, {reply_frame(0x00, {0x02}), 13, 0},
  };
  for (const auto& c : cases) {
    // The block starts after the frame header and three payload bytes: 10 + 3 = 13 in the short
    // form, 12 + 3 = 15 in the long one. The form follows the marker, not the size, as the forced
    // long reply of 20 bytes shows.
    const DumpBlock b = dump_block(c.reply.data(), c.reply.size());
    EXPECT_EQ(b.offset, c.offset) << c.reply.size();
    EXPECT_EQ(b.count, c.count) << c.reply.size();
  }
  // A reply that claims more than it carries yields only what stands before the CRC.
  Bytes lying = block_reply(pattern(10, 0));
  lying[9] = 200;
  // The reply has 26 bytes. Taking off the 13 before the block and the 3 of the tail leaves 10,
  // whatever the length byte claims.
  EXPECT_EQ(dump_block(lying.data(), lying.size()).count, 10u);
}

TEST(KacDumpDriver, BlocksUntilAShortOneInOrder) {
  ScriptedChannel ch;
  const Bytes b1 = pattern(6, 0x10), b2 = pattern(250, 0x40), b3 = pattern(400, 0x80);
  ch.reply(reply_frame(0x00, {0x01, 0x01}))
      .reply(block_reply(b1))
      .reply_in_pieces(block_reply(b2), {100})
      .reply(block_reply(b3))
      .reply(block_reply(pattern(5, 0)));
  const std::string path = temp_path("legal");
  ASSERT_EQ(kacDumpLegalCard(1, static_cast<int32_t>(ch.id()), path.c_str(), 0, 300), 0);
  Bytes expected = b1;
  expected.insert(expected.end(), b2.begin(), b2.end());
  expected.insert(expected.end(), b3.begin(), b3.end());
  EXPECT_EQ(file_bytes(path), expected);
  ASSERT_EQ(ch.writes().size(), 5u);
  EXPECT_EQ(to_hex(ch.writes()[0]), "19 00 01 00 00 00 14 FD 02 01 01 17 F3 03");
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(to_hex(ch.writes()[i]), "19 00 01 00 00 00 14 FE 01 02 F4 27 03");
  // The second block closes on a re-read without a time-out; every stored block is followed by
  // the legal-card pause, the short last one is not.
  const std::string trace = ch.trace();
  EXPECT_NE(trace.find("read 1024/300; sleep 100; read 924/0; sleep 200"), std::string::npos) << trace;
  EXPECT_EQ(ch.clock().sleeps().size(), 5 * 2 + 1 + 3u);
  std::remove(path.c_str());
}

TEST(KacDumpDriver, StartFailureLeavesNoFileAndMidFailureKeepsThePart) {
  const std::string path = temp_path("m5");
  {
    ScriptedChannel ch;
    ch.reply(reply_frame(0x01, {0x01, 0x02}));
    EXPECT_EQ(kacM5DumpFile(1, static_cast<int32_t>(ch.id()), path.c_str(), 0, 100), QELTA_ERR_DEVICE_ERROR);
    EXPECT_FALSE(exists(path));
  }
  {
    ScriptedChannel ch;  // the controller falls silent after one block
    const Bytes b1 = pattern(40, 0);
    ch.reply(reply_frame(0x00, {0x01, 0x02})).reply(block_reply(b1));
    EXPECT_EQ(kacM5DumpFile(1, static_cast<int32_t>(ch.id()), path.c_str(), 0, 100), 0);
    EXPECT_EQ(file_bytes(path), b1);
    EXPECT_EQ(ch.trace().find("sleep 200"), std::string::npos);  // M5 dumps do not pause
  }
  {
    ScriptedChannel ch;
    ch.reply(reply_frame(0x00, {0x01, 0x02}));
    const std::string no_dir = ::testing::TempDir() + "no_such_dir/m5.bin";
    EXPECT_EQ(kacM5DumpFile(1, static_cast<int32_t>(ch.id()), no_dir.c_str(), 0, 100), QELTA_ERR_FILE_OPEN);
    EXPECT_EQ(ch.writes().size(), 1u);  // the start command went out, nothing after it
  }
  std::remove(path.c_str());
}

TEST(KacDump460, RefusesWhatItCannotFrameAndReportsTheLength) {
  ScriptedChannel ch;
  uint8_t reply[1025];
  int32_t length = -1;
  const Bytes data = pattern(263, 0);
  EXPECT_EQ(kacDump460(1, static_cast<int32_t>(ch.id()), data.data(), 263, reply, &length, 0, 100),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "");
  const Bytes r = reply_frame(0x00, {0x05, 0x06});
  ch.reply(r);
  EXPECT_EQ(kacDump460(0x0102, static_cast<int32_t>(ch.id()), data.data(), 2, reply, &length, 0, 0), 0);
  EXPECT_EQ(length, static_cast<int32_t>(r.size()));
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 14; sleep 100; read 1024/10");
  EXPECT_EQ(ch.writes()[0][3], 0x01);
}

// A controller that puts its own agent code, scrambled, into the header of replies to requests
// that carried none (dumps, the read/write transaction): its answer is judged by its status
// byte, and only a reply that is damaged reads as a CRC fault.
TEST(KacDump460, ReplyWithTheControllersCodeInItsHeaderIsJudgedByItsStatus) {
  struct Case {
    uint8_t status;
    bool damaged;
    int32_t expected;
  };
  const Case cases[] = {
      {0x00, false, QELTA_OK},
      {0x01, false, QELTA_ERR_DEVICE_ERROR},  // a refusal, never a CRC fault
      {0x03, false, QELTA_ERR_STATUS_3},
      {0x01, true, QELTA_ERR_CRC},
  };
  for (const auto& c : cases) {
    test::KacReply r;
    r.agent = {0x12, 0x34, 0x56};
    r.frame_type = 0x14;
    r.status = c.status;
    r.payload = {0x01, 0x01};
    Bytes frame = r.bytes();
    if (c.damaged) frame[11] ^= 0x40;
    ScriptedChannel ch;
    ch.reply(frame);
    uint8_t reply[1025];
    int32_t length = -1;
    const uint8_t start[] = {0x01, 0x01};
    EXPECT_EQ(kacDump460(1, static_cast<int32_t>(ch.id()), start, 2, reply, &length, 0, 50), c.expected)
        << int{c.status} << (c.damaged ? " damaged" : "");
  }
  // The read/write transaction judges its replies alike.
  test::KacReply refusal;
  refusal.agent = {0x12, 0x34, 0x56};
  refusal.frame_type = 0x02;
  refusal.status = 0x01;
  ScriptedChannel ch;
  ch.reply(refusal.bytes());
  uint8_t reply[281];
  int32_t length = 276;
  const uint8_t data[] = {0x00};
  EXPECT_EQ(kacHWRWCommand(1, 0x01, data, 1, reply, &length, static_cast<int32_t>(ch.id()), 50),
            QELTA_ERR_DEVICE_ERROR);
}

struct KacM5Text : ::testing::Test {
  std::string in = temp_path("m5in"), out = temp_path("m5out");
  void TearDown() override {
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  void write_input(const Bytes& b) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the conversion opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::string output() {
    const Bytes b = file_bytes(out);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(KacM5Text, LinesPerRecordWithAZeroFilledTail) {
  // A record is 20 bytes: two numbers, a four-byte time, a third number and 13 bytes of text
  // ending at the first zero. The time is little-endian, 0x356287BB, and holds from the low end 6
  // bits of seconds (59), 6 of minutes (30), 5 of hours (8), 5 of day (17), 4 of month (5) and the
  // years since 2000 (13).
  Bytes dump = hex_bytes("05 03 BB 87 62 35 07 31 32 33 34 00 00 00 00 00 00 00 00 00");
  const Bytes second = hex_bytes("7B 0A BB 87 62 35 FF 41 42");  // a short last piece
  dump.insert(dump.end(), second.begin(), second.end());
  write_input(dump);
  ASSERT_EQ(kacM5BinToTxt(in.c_str(), out.c_str(), 0, 0), 0);
  // Numbers print in decimal with at least two digits, so 03 keeps its zero and 7B becomes 123.
  // The second piece has 9 bytes and converts as if 11 zeros followed.
  EXPECT_EQ(output(),
            "05    03\t 2013/05/17 08:30:59    07    1234\r\n"
            "123    10\t 2013/05/17 08:30:59    255    AB\r\n");
}

TEST_F(KacM5Text, EmptyAndSingleRecordFiles) {
  write_input({});
  ASSERT_EQ(kacM5BinToTxt(in.c_str(), out.c_str(), 0, 0), 0);
  EXPECT_EQ(output(), "");
  write_input(Bytes(20, 0));
  ASSERT_EQ(kacM5BinToTxt(in.c_str(), out.c_str(), 0, 0), 0);
  // A file of exactly one record gives one line, with no empty record after it. Zero month and day
  // are printed as they are.
  EXPECT_EQ(output(), "00    00\t 2000/00/00 00:00:00    00    \r\n");
}

TEST_F(KacM5Text, FilesThatDoNotOpen) {
  // A missing input leaves an existing output alone.
  std::ofstream(out) << "keep";
  EXPECT_EQ(kacM5BinToTxt((in + ".missing").c_str(), out.c_str(), 0, 0), QELTA_ERR_FILE_OPEN);
  EXPECT_EQ(output(), "keep");
  write_input(Bytes(20, 0));
  const std::string no_dir = ::testing::TempDir() + "no_such_dir/out.txt";
  EXPECT_EQ(kacM5BinToTxt(in.c_str(), no_dir.c_str(), 0, 0), QELTA_ERR_FILE_OPEN);
  // On Linux this device opens normally and fails when data is written, so the error also covers
  // output that could not be stored.
  EXPECT_EQ(kacM5BinToTxt(in.c_str(), "/dev/full", 0, 0), QELTA_ERR_FILE_OPEN);  // write error
}

}  // namespace
}  // namespace qelta::kac
