/*
 * Pins the byte-level helpers with fixed vectors: two checksums, the packed date-time word in its
 * BCD and text forms, and the hex parsers. The date tests share the word 0x356287BB, so both
 * decoders must agree on the same bit fields. Buffers are filled with a marker first where
 * untouched bytes or a missing terminator would otherwise go unseen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelta.h"
#include "qelta/codecs.h"

namespace qelta::core {
namespace {

TEST(Crc16Arc, CheckValuesAndEmptyInput) {
  const char* digits = "123456789";
  EXPECT_EQ(crc16_arc(reinterpret_cast<const uint8_t*>(digits), 9), 0xBB3D);
  EXPECT_EQ(crc16_arc(nullptr, 0), 0);
  EXPECT_EQ(crc16_arc(reinterpret_cast<const uint8_t*>(digits), -3), 0);
  const uint8_t one = 0x01;
  EXPECT_EQ(crc16_arc(&one, 1), 0xC0C1);
}

// The two trailer bytes sit right behind the counted ones, 3D then BB for 0xBB3D; the 0x03 after
// them plays no part. With a count of 8 the trailer would be '9' and 3D, which does not match.
TEST(Crc16Arc, MatchesATrailerLowByteFirst) {
  uint8_t frame[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x3D, 0xBB, 0x03};
  EXPECT_TRUE(crc16_arc_matches(frame, 9));
  EXPECT_FALSE(crc16_arc_matches(frame, 8));
  frame[10] = 0x3D;
  EXPECT_FALSE(crc16_arc_matches(frame, 9));
  const uint8_t empty_crc[] = {0x00, 0x00};
  EXPECT_TRUE(crc16_arc_matches(empty_crc, 0));
}

TEST(XorChecksum, FoldsEveryByte) {
  const uint8_t single = 0xA5;
  EXPECT_EQ(xor_checksum(&single, 1), 0xA5);
  const uint8_t bytes[] = {0x12, 0x34, 0x56};
  EXPECT_EQ(xor_checksum(bytes, 3), 0x12 ^ 0x34 ^ 0x56);
  EXPECT_EQ(xor_checksum(bytes, 0), 0);
}

// From the top bit down the fields are year 6, month 4, day 5, hour 5, minute 6 and second 6 bits.
// All ones therefore gives 63, 15, 31, 31, 63, 63: nothing is clamped to a real date.
TEST(DateTimeToBcd, FieldsAndUntouchedByteThree) {
  struct Case {
    uint32_t word;
    uint8_t expected[7];
  } cases[] = {
      {0x356287BB, {0x13, 0x05, 0x17, 0xEE, 0x08, 0x30, 0x59}},
      {0x00000000, {0x00, 0x00, 0x00, 0xEE, 0x00, 0x00, 0x00}},
      {0xFFFFFFFF, {0x63, 0x15, 0x31, 0xEE, 0x31, 0x63, 0x63}},
  };
  for (const auto& c : cases) {
    uint8_t block[7];
    std::memset(block, 0xEE, sizeof block);
    date_time_to_bcd(c.word, block);
    EXPECT_EQ(0, std::memcmp(block, c.expected, 7)) << std::hex << c.word;
  }
}

// An unknown format still returns 0 and leaves an empty string.
TEST(KelIntToStr, Formats) {
  struct Case {
    uint32_t word;
    int32_t format;
    const char* text;
  } cases[] = {
      {0x356287BB, 0, "2013/05/17 08:30:59"},
      {0x356287BB, 1, "20130517 083059"},
      {0x00000000, 0, "2000/00/00 00:00:00"},
      {0x356287BB, 2, ""},
      {0x356287BB, -1, ""},
  };
  for (const auto& c : cases) {
    char out[24];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(qeltaKelIntToStr(&c.word, out, c.format), 0);
    EXPECT_STREQ(out, c.text) << c.format;
  }
}

TEST(HexText, ParsesUntilTheFirstNonDigit) {
  EXPECT_EQ(parse_hex("1A2b", 8), 0x1A2Bu);
  EXPECT_EQ(parse_hex("12G4", 8), 0x12u);
  EXPECT_EQ(parse_hex("FFFF", 2), 0xFFu);
  EXPECT_EQ(parse_hex("", 2), 0u);
  uint8_t out[4] = {};
  // The pair "x1" counts as a byte of value 0.
  EXPECT_EQ(hex_pairs_to_bytes("0aFFx1", out, 4), 3u);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(hex_pairs_to_bytes("123", out, 4), 2u);
  EXPECT_EQ(out[1], 0x03);
  EXPECT_EQ(hex_pairs_to_bytes("112233445566", out, 2), 2u);
  char text[7];
  const uint8_t bcd[] = {0x20, 0x13, 0x5A};
  bcd_text(bcd, 3, text);
  EXPECT_STREQ(text, "20135A");
}

}  // namespace
}  // namespace qelta::core
