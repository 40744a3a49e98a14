// KAC frame: request bytes, the header scramble, reply checks, RQF resync.
#include <gtest/gtest.h>

#include "kac/frame.h"
#include "kac_test_frames.h"

namespace qelta::kac {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::KacReply;
using test::to_hex;

// Checks KAC frames in both directions: requests are built and compared byte for byte, and replies
// are descrambled, validated, cut to size and unpacked. The order matters, because the CRC covers
// the agent code in clear: a sender computes it before scrambling, and a receiver descrambles
// before checking it. RQF replies have a step of their own that finds the start byte and trims
// what follows the frame. This helper builds into a large buffer and cuts it to the returned size,
// so a refused request comes back empty.
Bytes build(const RequestHeader& h, uint8_t command, const Bytes& data, bool long_form = true) {
  Bytes out(2100);
  const size_t n = build_request(h, command, data, long_form, out);
  out.resize(n);
  return out;
}

// `head` followed by its CRC and the end byte 0x03.
Bytes closed(Bytes head) {
  // The CRC runs over everything from the start byte on and is appended low byte first; the end
  // byte is not part of it.
  const uint16_t crc = core::crc16_arc(head);
  head.push_back(static_cast<uint8_t>(crc));
  head.push_back(static_cast<uint8_t>(crc >> 8));
  head.push_back(0x03);
  return head;
}

TEST(KacFrame, RequestsByteForByte) {
  const Framing std_bytes = framing_for(0), alt = framing_for(2);
  struct Case {
    const char* what;
    RequestHeader header;
    uint8_t command;
    Bytes data;
    const char* expected;
  } cases[] = {
      {"read 0x01", {std_bytes, 0, 1, {0, 0, 0}, kTypeRead}, 0x01, {}, "19 00 01 00 00 00 00 FE 01 01 B1 D6 03"},
      {"restart", {std_bytes, 0, 1, {0, 0, 0}, kTypeRestart}, 0x00, {}, "19 00 01 00 00 00 11 FE 01 00 75 2A 03"},
      {"poll seq 5", {std_bytes, 5, 1, {0, 0, 0}, kTypePoll}, 0x00, {}, "19 05 01 00 00 00 10 FE 01 00 4B 86 03"},
      // The CRC covers the agent code in clear; the header then carries it scrambled.
      {"read, agent 12 34 56",
       {std_bytes, 0, 1, {0x12, 0x34, 0x56}, kTypeRead},
       0x01,
       {},
       "19 00 01 59 E7 37 00 FE 01 01 CF AF 03"},
      {"write, protocol 2, agent",
       {alt, 7, 2, {0xA1, 0xB2, 0xC3}, kTypeWrite},
       0x05,
       {1, 2, 3},
       "59 07 02 3C 24 D2 01 FB 04 05 01 02 03 F0 A9 07"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(build(c.header, c.command, c.data)), c.expected) << c.what;
}

// With its command, 255 data bytes make a length of 256, too large for one byte. The long form
// then writes FE 00 and the length in two bytes, low first: 00 01. The total is 7 + 2 + 2 + 1 +
// 255 + 3 = 270. One data byte less gives 00 FF and 267 bytes.
TEST(KacFrame, LongFormStartsAt255DataBytes) {
  const RequestHeader h{framing_for(0), 0, 1, {0, 0, 0}, kTypeWrite};
  const Bytes long_req = build(h, 0x16, Bytes(255, 0xAA));
  ASSERT_EQ(long_req.size(), 270u);
  EXPECT_EQ(to_hex(Bytes(long_req.begin() + 7, long_req.begin() + 12)), "FE 00 00 01 16");
  EXPECT_TRUE(crc_closes(long_req.data(), long_req.size()));

  const Bytes short_req = build(h, 0x16, Bytes(254, 0xAA));
  ASSERT_EQ(short_req.size(), 267u);
  EXPECT_EQ(to_hex(Bytes(short_req.begin() + 7, short_req.begin() + 10)), "00 FF 16");

  // Without the long form the length byte is 8 bits wide.
  EXPECT_EQ(request_size(255, false), 268u);
  // The length of 256 is cut to its low eight bits, which are 00.
  EXPECT_EQ(build(h, 0x16, Bytes(255, 0), false)[8], 0x00);
}

// A request without data takes 13 bytes: 7 header, 2 length, 1 command, 2 CRC and 1 end byte. The
// buffer holds just that, so one data byte is refused with a size of 0, while the empty request
// fills it exactly.
TEST(KacFrame, BuildRefusesWhatDoesNotFit) {
  std::array<uint8_t, 13> out{};
  const RequestHeader h{framing_for(0), 0, 1, {0, 0, 0}, kTypeWrite};
  EXPECT_EQ(build_request(h, 1, Bytes{0x00}, true, out), 0u);
  EXPECT_EQ(build_request(h, 1, {}, true, out), 13u);
}

TEST(KacFrame, ScrambleRoundTripsAndDependsOnTheKey) {
  const uint8_t codes[][3] = {{0x12, 0x34, 0x56}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x01}, {0x80, 0x00, 0x00}};
  for (const auto& code : codes) {
    for (uint8_t seq : {uint8_t{0}, uint8_t{0x5A}, uint8_t{0xFF}}) {
      Bytes f{0x19, seq, 1, code[0], code[1], code[2], 0, 0xFE, 0x01, 0x01, 0x3C, 0xC3, 0x03};
      scramble_header(f.data(), f.size());
      EXPECT_NE(Bytes(f.begin() + 3, f.begin() + 6), Bytes(code, code + 3));
      descramble_header(f.data(), f.size());
      EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 6), Bytes(code, code + 3)) << int(seq);
    }
  }
  // A controller's reply with agent A1 B2 C3, sequence 7: descrambled with its own CRC bytes.
  Bytes reply = hex_bytes("19 07 02 9C 2D FA 00 00 FE 01 42 7A 3B 03");
  ReplyHeader header;
  header.descramble(reply.data(), reply.size());
  EXPECT_EQ(to_hex(Bytes(reply.begin() + 3, reply.begin() + 6)), "A1 B2 C3");
  EXPECT_TRUE(crc_closes(reply.data(), reply.size()));
}

// A reply may be descrambled again as more of it arrives. The header object keeps the bytes as
// received and starts from them each time, so an early attempt on 9 bytes does not spoil the later
// one on the whole frame. Use one object per reply.
TEST(KacFrame, ReplyHeaderRedescramblesFromTheBytesAsReceived) {
  KacReply r;
  r.agent = {0xA1, 0xB2, 0xC3};
  r.payload = {0x42, 1, 2, 3, 4};
  const Bytes whole = r.bytes();
  Bytes buf = whole;
  ReplyHeader header;
  header.descramble(buf.data(),
                    9);  // keyed with the wrong bytes: garbage, but remembered as received
  header.descramble(buf.data(), buf.size());
  EXPECT_EQ(to_hex(Bytes(buf.begin() + 3, buf.begin() + 6)), "A1 B2 C3");
  // Up to 6 bytes nothing is touched.
  Bytes few(whole.begin(), whole.begin() + 6);
  ReplyHeader other;
  other.descramble(few.data(), few.size());
  EXPECT_EQ(few, Bytes(whole.begin(), whole.begin() + 6));
}

TEST(KacFrame, ValidationAndStatusMapping) {
  struct Case {
    const char* what;
    Bytes reply;
    uint8_t end;
    core::Status expected;
  } cases[] = {
      {"ok", KacReply{}.bytes(), 0x03, core::Status::Ok},
      {"status 1", KacReply{.status = 1}.bytes(), 0x03, core::Status::DeviceError},
      {"status 2", KacReply{.status = 2}.bytes(), 0x03, core::Status::DeviceStatus2},
      {"status 3", KacReply{.status = 3}.bytes(), 0x03, core::Status::DeviceStatus3},
      {"status 4", KacReply{.status = 4}.bytes(), 0x03, core::Status::DeviceStatus4},
      {"status 5", KacReply{.status = 5}.bytes(), 0x03, core::Status::Ok},
      {"status FF", KacReply{.status = 0xFF}.bytes(), 0x03, core::Status::Ok},
      {"end 03, expected 07", KacReply{}.bytes(), 0x07, core::Status::EndByte},
      {"end 07", KacReply{.start = 0x59, .end = 0x07}.bytes(), 0x07, core::Status::Ok},
      // 12 bytes whose CRC closes.
      {"12 bytes", closed(hex_bytes("19 00 01 00 00 00 00 00 FF")), 0x03, core::Status::ShortReply},
      {"two bytes", hex_bytes("00 00"), 0x03, core::Status::Crc},
      {"nothing", {}, 0x03, core::Status::Crc},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_reply(c.reply.data(), c.reply.size(), c.end), c.expected) << c.what;

  Bytes bad = KacReply{}.bytes();
  bad[bad.size() - 2] ^= 1;
  EXPECT_EQ(validate_reply(bad.data(), bad.size(), 0x03), core::Status::Crc);
}

TEST(KacFrame, RqfResyncDropsStrayBytesAndMovesTheFrame) {
  KacReply r{.start = 0x91, .payload = {0x30, 9, 8, 7}};
  const Bytes frame = r.bytes();
  // The 19 among the stray bytes starts an ordinary frame but is dropped here, as the search is
  // for 91. The frame must then stand at the front of the buffer.
  Bytes buf = hex_bytes("00 19 AA");
  buf.insert(buf.end(), frame.begin(), frame.end());
  const size_t n = rqf_resync(buf.data(), buf.size());
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(n)), frame);

  // No 0x91: bytes go until 6 remain.
  Bytes noise = hex_bytes("01 02 03 04 05 06 07 08 09");
  EXPECT_EQ(rqf_resync(noise.data(), noise.size()), 6u);
  EXPECT_EQ(to_hex(Bytes(noise.begin(), noise.begin() + 6)), "04 05 06 07 08 09");
  Bytes tiny = hex_bytes("01 02");
  EXPECT_EQ(rqf_resync(tiny.data(), tiny.size()), 2u);
}

TEST(KacFrame, RqfDeclaredLengthCut) {
  const Bytes frame = KacReply{.start = 0x91, .payload = {0x30, 1, 2}}.bytes();
  Bytes tail = frame;
  tail.insert(tail.end(), {0xEE, 0xEE, 0xEE});
  EXPECT_EQ(rqf_declared_size(tail.data(), tail.size(), 1), frame.size());
  EXPECT_EQ(rqf_declared_size(tail.data(), tail.size(), 2), tail.size()) << "another address";
  Bytes bad8 = tail;
  bad8[8] ^= 0xFF;
  EXPECT_EQ(rqf_declared_size(bad8.data(), bad8.size(), 1), tail.size()) << "complement wrong";
  EXPECT_EQ(rqf_declared_size(frame.data(), frame.size() - 1, 1), frame.size() - 1) << "declared past the end";

  Bytes long_frame = KacReply{.start = 0x91, .payload = Bytes(300, 0x55)}.bytes();
  ASSERT_EQ(long_frame.size(), 315u);
  long_frame.push_back(0x19);
  EXPECT_EQ(rqf_declared_size(long_frame.data(), long_frame.size(), 1), 315u);
}

TEST(KacFrame, ReplyDataShortLongAndBounded) {
  const Bytes s = KacReply{.payload = {0x12, 0xA, 0xB, 0xC}}.bytes();
  EXPECT_EQ(to_hex(Bytes(reply_data(s.data(), s.size()).begin(), reply_data(s.data(), s.size()).end())), "0A 0B 0C");
  Bytes long_payload(300, 0x77);
  long_payload[0] = 0x12;
  const Bytes l = KacReply{.payload = long_payload}.bytes();
  const auto ld = reply_data(l.data(), l.size());
  EXPECT_EQ(ld.data(), l.data() + 13);
  EXPECT_EQ(ld.size(), 299u);
  // Byte 9 claims more than arrived: only what stands before the CRC.
  Bytes lying = s;
  lying[9] = 200;
  EXPECT_EQ(reply_data(lying.data(), lying.size()).size(), 3u);
  EXPECT_TRUE(reply_data(s.data(), 12).empty());
}

}  // namespace
}  // namespace qelta::kac
