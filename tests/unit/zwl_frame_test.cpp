// The ZWL frame and the user-record composer: bytes in, bytes out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelta.h"
#include "support/scripted.h"
#include "zwl/frame.h"
#include "zwl/record.h"

namespace {

using namespace qelta;
using test::Bytes;
using test::hex_bytes;
using test::to_hex;

TEST(ZwlFrame, HeaderCarriesLengthLittleEndianAndCommandHighByteFirst) {
  uint8_t out[16] = {};
  const uint8_t data[4] = {0xD3, 0x82, 0xF0, 0x00};
  ASSERT_EQ(zwl::build_frame(0x020A, data, 4, out), 16);
  EXPECT_EQ(to_hex(Bytes(out, out + 16)), "02 19 91 07 04 00 00 00 00 02 0A 00 D3 82 F0 00");
  EXPECT_EQ(zwl::announced_length(out), 4u);

  std::vector<uint8_t> big(12 + 0x10004);
  ASSERT_EQ(zwl::build_frame(0x0207, std::vector<uint8_t>(0x10004, 0xAB).data(), 0x10004, big.data()), 65552);
  EXPECT_EQ(to_hex(Bytes(big.begin(), big.begin() + 12)), "02 19 91 07 04 00 01 00 00 02 07 00");
  EXPECT_EQ(zwl::announced_length(big.data()), 0x10004u);
}

TEST(ZwlFrame, StatusByteMapsToCodes) {
  struct Case {
    uint8_t status;
    core::Status expected;
  } cases[] = {{0x00, core::Status::Ok},          {0x01, core::Status::DeviceError},
               {0x02, core::Status::UnitStatus2}, {0x03, core::Status::DeviceStatus3},
               {0x04, core::Status::UnitStatus4}, {0x05, core::Status::Ok},
               {0x07, core::Status::Ok},          {0xFF, core::Status::Ok}};
  for (const auto& c : cases) {
    Bytes reply = hex_bytes("02 19 91 07 02 00 00 00 00 01 00 00 34 12");
    reply[11] = c.status;
    const auto r = zwl::map_unit_status(reply.data(), 14);
    EXPECT_EQ(r.status, c.expected) << int(c.status);
    EXPECT_EQ(r.has_error_value, c.status == 0x01) << int(c.status);
  }
}

TEST(ZwlFrame, ErrorValueUsesOnlyTheBytesReceived) {
  // The buffer holds both value bytes throughout and only the stated size changes, so reading past
  // that size would show up as 0x1234 in the shorter cases.
  Bytes reply = hex_bytes("02 19 91 07 02 00 00 00 00 01 00 01 34 12 00");
  EXPECT_EQ(zwl::map_unit_status(reply.data(), 14).error_value, 0x1234u);
  EXPECT_EQ(zwl::map_unit_status(reply.data(), 13).error_value, 0x0034u);  // high byte never came
  EXPECT_EQ(zwl::map_unit_status(reply.data(), 12).error_value, 0u);
}

// A record with every argument at its "absent" value, changed by one field per case.
zwl::RecordFields plain_fields() {
  zwl::RecordFields f;
  f.head = 0x01;
  // Format 1 packs two hex digits per byte, and length 0 takes the size from the text: 8 digits
  // become 4 bytes.
  f.id_format = 1;
  f.id_length = 0;
  f.id_text = "12345678";
  // The width counts the digit field as a whole, its count byte included, so 3 leaves room for two
  // packed bytes.
  f.digit_width = 3;
  f.digit_text = "";
  return f;
}

// The record composed into a zeroed buffer, as hex. A second run into a marked buffer (larger
// than the work area) must give the same length and leave every byte past it untouched.
std::string compose(const zwl::RecordFields& f) {
  // Filler bytes are not written by the composer, so the zeroed buffer is what makes them appear
  // as 00 in the expected texts.
  uint8_t out[zwl::kRecordSize] = {};
  int32_t length = -1;
  // This word can equal no hex text, so an unexpected refusal fails the comparison.
  if (!ok(zwl::compose_record(f, out, length))) return "refused";
  uint8_t marked[zwl::kRecordSize + 16];
  std::memset(marked, 0xEE, sizeof marked);
  int32_t again = -1;
  EXPECT_TRUE(ok(zwl::compose_record(f, marked, again)));
  EXPECT_EQ(again, length);
  for (size_t i = static_cast<size_t>(length); i < sizeof marked; ++i)
    EXPECT_EQ(marked[i], 0xEE) << "byte " << i << " past the record's " << length << " was written";
  return to_hex(Bytes(out, out + length));
}

TEST(ZwlRecord, ComposesTheDocumentedVectors) {
  EXPECT_EQ(compose(plain_fields()), "01 12 34 56 78 00 00 00");

  struct Case {
    const char* what;
    void (*change)(zwl::RecordFields&);
    const char* expected;
  } cases[] = {
      {"odd hex ID: the last digit alone", [](zwl::RecordFields& f) { f.id_text = "0A1B2"; }, "01 0A 1B 02 00 00 00"},
      {"hex ID length wider than the text: zeros",
       [](zwl::RecordFields& f) {
         f.id_length = 8;
         f.id_text = "AB";
       },
       "01 AB 00 00 00 00 00 00"},
      {"text ID padded to its length",
       [](zwl::RecordFields& f) {
         f.id_format = 0;
         f.id_length = 8;
         f.id_text = "AB";
       },
       "01 41 42 00 00 00 00 00 00 00 00 00"},
      {"text ID length 1 takes the text's length",
       [](zwl::RecordFields& f) {
         f.id_format = 0;
         f.id_length = 1;
         f.id_text = "ABC";
       },
       "01 41 42 43 00 00 00"},
      {"four digits in a width of 6",
       [](zwl::RecordFields& f) {
         f.digit_text = "1234";
         f.digit_width = 6;
       },
       "01 12 34 56 78 04 12 34 00 00 00"},
      {"four digits in a width of 2 still take 3",
       [](zwl::RecordFields& f) {
         f.digit_text = "1234";
         f.digit_width = 2;
       },
       "01 12 34 56 78 04 12 34"},
      {"three digits: the last alone",
       [](zwl::RecordFields& f) {
         f.digit_text = "123";
         f.digit_width = 0;
       },
       "01 12 34 56 78 03 12 03"},
      {"option type 1 in a width of 3",
       [](zwl::RecordFields& f) {
         f.option_width = 3;
         f.option_type = 1;
         f.option_byte = 0x55;
       },
       "01 12 34 56 78 00 00 00 01 55 00"},
      {"option type 2 carries its text",
       [](zwl::RecordFields& f) {
         f.option_width = 4;
         f.option_type = 2;
         f.option_text = "ab";
       },
       "01 12 34 56 78 00 00 00 02 61 62 00"},
      {"option of another type: the type byte alone",
       [](zwl::RecordFields& f) {
         f.option_width = 2;
         f.option_type = 7;
       },
       "01 12 34 56 78 00 00 00 07 00"},
      {"date range",
       [](zwl::RecordFields& f) {
         f.date_switch = 1;
         f.first_date = "20130405";
         f.second_date = "20141231";
       },
       "01 12 34 56 78 00 00 00 1A 85 1D 9F"},
      {"a 7-character date gives FF FF FF FF",
       [](zwl::RecordFields& f) {
         f.date_switch = 1;
         f.first_date = "2013040";
         f.second_date = "20141231";
       },
       "01 12 34 56 78 00 00 00 FF FF FF FF"},
      {"date switch other than 1: no date range",
       [](zwl::RecordFields& f) {
         f.date_switch = 2;
         f.first_date = "20130405";
         f.second_date = "20141231";
       },
       "01 12 34 56 78 00 00 00"},
      {"byte X 0 is written", [](zwl::RecordFields& f) { f.byte_x = 0; }, "01 12 34 56 78 00 00 00 00"},
      {"byte Y = high * 4 + low",
       [](zwl::RecordFields& f) {
         f.byte_y_low = 2;
         f.byte_y_high = 3;
       },
       "01 12 34 56 78 00 00 00 0E"},
      {"bytes X and Y keep their low 8 bits",
       [](zwl::RecordFields& f) {
         f.byte_x = 0x1FF;
         f.byte_y_low = 0x41;
         f.byte_y_high = 0x40;
       },
       "01 12 34 56 78 00 00 00 FF 41"},
      {"tail bytes",
       [](zwl::RecordFields& f) {
         static const uint8_t t[] = {0xAA, 0xBB, 0xCC};
         f.tail_length = 2;
         f.tail = t;
       },
       "01 12 34 56 78 00 00 00 AA BB"},
  };
  for (const auto& c : cases) {
    auto f = plain_fields();
    c.change(f);
    EXPECT_EQ(compose(f), c.expected) << c.what;
  }
}

TEST(ZwlRecord, FillerKeepsWhatTheBufferHeld) {
  uint8_t out[zwl::kRecordSize];
  std::memset(out, 0xEE, sizeof out);
  auto f = plain_fields();
  int32_t length = 0;
  ASSERT_TRUE(ok(zwl::compose_record(f, out, length)));
  // The two filler bytes still hold 0xEE, as does the byte after the record. A caller who needs
  // zeros there must clear the buffer first.
  EXPECT_EQ(to_hex(Bytes(out, out + length + 1)), "01 12 34 56 78 00 EE EE EE");
}

// Head and ID take 5 bytes, so a digit width of 123 reaches exactly 128 and 124 is one too many.
TEST(ZwlRecord, RefusesWhatDoesNotFitItsWorkAreaAndWritesNothing) {
  struct Case {
    const char* what;
    void (*change)(zwl::RecordFields&);
    bool refused;
  } cases[] = {
      {"exactly 128 bytes", [](zwl::RecordFields& f) { f.digit_width = 128 - 5; }, false},
      {"129 bytes", [](zwl::RecordFields& f) { f.digit_width = 128 - 4; }, true},
      {"huge ID length",
       [](zwl::RecordFields& f) {
         // Adding even the head byte to this length exceeds a signed 32-bit integer, so the size
         // check must not be fooled by a wrapped sum.
         f.id_format = 0;
         f.id_length = 0x7FFFFFFF;
       },
       true},
      {"huge tail", [](zwl::RecordFields& f) { f.tail_length = 200; }, true},
      {"option type 1 in a width of 1",
       [](zwl::RecordFields& f) {
         // Type 1 needs two bytes, the type and the option byte.
         f.option_width = 1;
         f.option_type = 1;
       },
       true},
      {"option text wider than its field",
       [](zwl::RecordFields& f) {
         // The type byte and three characters need 4 bytes. Unlike the digit field, this one does
         // not grow to fit.
         f.option_width = 3;
         f.option_type = 2;
         f.option_text = "abc";
       },
       true},
      {"option text that just fits",
       [](zwl::RecordFields& f) {
         f.option_width = 4;
         f.option_type = 2;
         f.option_text = "abc";
       },
       false},
  };
  for (const auto& c : cases) {
    auto f = plain_fields();
    c.change(f);
    uint8_t out[zwl::kRecordSize + 8];
    std::memset(out, 0xEE, sizeof out);
    int32_t length = -1;
    const auto s = zwl::compose_record(f, out, length);
    EXPECT_EQ(s, c.refused ? core::Status::Limit : core::Status::Ok) << c.what;
    // After a refusal the check starts at byte 0. The length is used only for accepted records,
    // since converting a leftover -1 to size_t would skip the loop.
    const size_t kept = c.refused ? 0 : static_cast<size_t>(length);
    for (size_t i = kept; i < sizeof out; ++i)
      EXPECT_EQ(out[i], 0xEE) << c.what << ": byte " << i << " past the record's " << kept << " written";
  }
}

TEST(ZwlRecord, UserIdOfRemovalAndLookup) {
  struct Case {
    int32_t format, length;
    const char* text;
    const char* expected;
  } cases[] = {
      {0, 10, "ABC", "41 42 43 00 00 00 00 00 00 00"},
      {0, 2, "ABCD", "41 42"},  // exactly the ID length, never the text's
      {0, 0, "ABC", ""},
      {1, 8, "12345678", "12 34 56 78"},
      {1, 3, "ABC", "AB 0C"},
      {1, 6, "AB", "AB 00 00"},
      {1, -1, "AB", ""},
  };
  for (const auto& c : cases) {
    uint8_t out[zwl::kRecordSize] = {};
    int32_t size = -1;
    ASSERT_TRUE(ok(zwl::compose_user_id(c.format, c.length, c.text, out, size)));
    EXPECT_EQ(to_hex(Bytes(out, out + size)), c.expected) << c.format << "/" << c.length << "/" << c.text;
  }
  uint8_t out[zwl::kRecordSize] = {};
  int32_t size = 0;
  EXPECT_EQ(zwl::compose_user_id(0, 129, "A", out, size), core::Status::Limit);
  EXPECT_TRUE(ok(zwl::compose_user_id(1, 256, "A", out, size)));
  EXPECT_EQ(zwl::compose_user_id(1, 257, "A", out, size), core::Status::Limit);
}

TEST(ZwlRecord, ConstructRecordExport) {
  uint8_t record[zwl::kRecordSize] = {};
  int32_t length = 0;
  EXPECT_EQ(
      ksConstructRecord(1, 1, 0, "12345678", 3, "", 0, 0, 0, "", 0, "", "", 225, 225, 0, 0, nullptr, record, &length),
      QELTA_OK);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(to_hex(Bytes(record, record + length)), "01 12 34 56 78 00 00 00");
  length = 77;
  EXPECT_EQ(ksConstructRecord(1, 0, 200, "X", 3, "", 0, 0, 0, "", 0, "", "", 225, 225, 0, 0, nullptr, record, &length),
            QELTA_ERR_LIMIT);
  EXPECT_EQ(length, 77);
}

}  // namespace
