// Card, Z card, visitor, bulk and biometric records, the version text and the M5 text line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kac/records.h"
#include "support/scripted.h"

namespace qelta::kac {
namespace {

using core::Status;
using test::Bytes;
using test::hex_bytes;
using test::to_hex;

// Turns card, visitor, bulk and biometric input into records and compares them with literal bytes,
// and does the same for the version text and the M5 line. Tables of cases feed the builders, and
// to_hex renders the results so that a mismatch reads as hex. Buffers are filled with 0xEE first
// where a test has to see which bytes were left alone. Biometric input passes through two calls,
// first into a host element and then into the entry, with a fixture owning the templates that the
// input points at.
const uint8_t kCard[] = {0x12, 0x34, 0x56, 0x78, 0x9A};

// Two characters make one byte and a lone last digit gets F as its low half, so "123" gives 12 3F.
// A pair is read as a number that ends at the first character that is no hex digit: "1x" is 01,
// not 10, and "x1" is 00. A negative length packs nothing.
TEST(KacHexDigits, PairsOddDigitAndEarlyEnd) {
  struct Case {
    const char* text;
    int32_t length;
    const char* packed;
  } cases[] = {
      {"1234", 4, "12 34"},
      {"123", 3, "12 3F"},
      {"", 0, ""},
      {"7", 1, "7F"},
      {"abCD", 4, "AB CD"},
      {"1x9z", 4, "01 09"},
      {"x1", 2, "00"},
      {"1234", -2, ""},
      {"12\0"
       "45",
       5, "12"},  // the text ends before its stated length
  };
  for (const auto& c : cases) {
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    const size_t n = pack_hex_digits(c.text, c.length, out);
    EXPECT_EQ(to_hex(Bytes(out, out + n)), c.packed) << c.text;
    // The byte just after the returned count must still hold the mark, so the packer may not write
    // filler or a terminator of its own.
    EXPECT_EQ(out[n], 0xEE) << c.text;
  }
}

// build_card_record into a marked buffer larger than the named record: the record as hex, and
// every byte past its size (all of them on a refusal) still marked.
std::string card_record(const CardInput& in, Status expected = Status::Ok) {
  uint8_t out[kNamedCardRecordSize + 16];
  std::memset(out, 0xEE, sizeof out);
  size_t size = 0;
  EXPECT_EQ(build_card_record(in, out, size), expected);
  // A refusal keeps 0 bytes, which makes the loop below check the whole buffer for marks and the
  // returned hex string empty.
  const size_t kept = expected == Status::Ok ? size : 0;
  for (size_t i = kept; i < sizeof out; ++i)
    EXPECT_EQ(out[i], 0xEE) << "byte " << i << " past the record's " << kept << " was written";
  return to_hex(Bytes(out, out + kept));
}

TEST(KacCardRecord, LayoutOfPlainAndNamedRecords) {
  struct Case {
    const char* pin;
    const char* name;
    int32_t name_length;
    const char* record;
  } cases[] = {
      {"1234", nullptr, 0, "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02"},
      {"123", nullptr, 0, "12 34 56 78 9A 3A 12 3F FF FF FF FF FF FF 01 02"},
      {"", nullptr, 0, "12 34 56 78 9A 3A FF FF FF FF FF FF FF FF 01 02"},
      {"1234", "AB", 2,
       "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02 41 42 20 20 20 20 20 20 20 20 20 20 20 20 "
       "20 20"},
      {"1234", "ABCDEFGHIJKLMNOPQRS", 19,  // cut to 16
       "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E "
       "4F 50"},
  };
  for (const auto& c : cases) {
    CardInput in{kCard, 5, c.pin, static_cast<int32_t>(std::strlen(c.pin)), c.name, c.name_length, 0x01, 0x02};
    EXPECT_EQ(card_record(in), c.record) << c.pin << " " << c.name_length;
  }
}

// The name length alone chooses the form of the record. Here the name pointer is set but its
// length is 0, so the result is the 16-byte form and the upper 16 bytes keep their marks.
TEST(KacCardRecord, UnnamedRecordLeavesTheNameBytesAlone) {
  uint8_t out[kNamedCardRecordSize];
  std::memset(out, 0xEE, sizeof out);
  size_t size = 0;
  ASSERT_EQ(build_card_record({kCard, 5, "12", 2, "AB", 0, 0, 0}, out, size), Status::Ok);
  EXPECT_EQ(size, 16u);
  for (size_t i = 16; i < 32; ++i) EXPECT_EQ(out[i], 0xEE);
}

TEST(KacCardRecord, CardAndPinMustFitTheirFourteenBytes) {
  const uint8_t card[40] = {};
  struct Case {
    int32_t card_length;
    int32_t pin_length;
    Status expected;
  } cases[] = {
      {13, 0, Status::Ok},
      {14, 0, Status::CardPinLength},
      {9, 8, Status::Ok},
      {9, 9, Status::CardPinLength},
      {33, 0, Status::CardPinLength},
      {-4, 26, Status::Ok},
      {0, 27, Status::CardPinLength},
  };
  const std::string pin(30, '1');
  for (const auto& c : cases) {
    uint8_t out[kNamedCardRecordSize];
    std::memset(out, 0xEE, sizeof out);
    size_t size = 99;
    EXPECT_EQ(build_card_record({card, c.card_length, pin.c_str(), c.pin_length, nullptr, 0, 0, 0}, out, size),
              c.expected)
        << c.card_length << "+" << c.pin_length;
    if (c.expected != Status::Ok) {
      EXPECT_EQ(size, 99u);
      EXPECT_EQ(out[0], 0xEE);
    }
    card_record({card, c.card_length, pin.c_str(), c.pin_length, nullptr, 0, 0, 0}, c.expected);
  }
  // A negative card length counts as 0: the record starts with the ':'.
  uint8_t out[kNamedCardRecordSize];
  size_t size = 0;
  ASSERT_EQ(build_card_record({card, -4, "12", 2, nullptr, 0, 0, 0}, out, size), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(out, out + 3)), "3A 12 FF");
}

Bytes bulk_element(const Bytes& card, const std::string& pin, const std::string& name, uint8_t b14, uint8_t b15) {
  Bytes e(kBulkElementSize, 0xCC);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) e[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(8, static_cast<uint32_t>(card.size()));
  std::copy(card.begin(), card.end(), e.begin() + 12);
  put32(32, static_cast<uint32_t>(pin.size()));
  std::copy(pin.begin(), pin.end(), e.begin() + 36);
  put32(56, static_cast<uint32_t>(name.size()));
  std::copy(name.begin(), name.end(), e.begin() + 60);
  put32(80, b14);
  put32(84, b15);
  return e;
}

// Records are packed back to back in their own sizes, not in equal slots: 1 count byte + 16 for
// the unnamed card + 32 for the named one = 49 bytes. The count byte gives the number of records,
// not of bytes.
TEST(KacBulkData, CountByteThenRecordsOfEitherSize) {
  Bytes elements = bulk_element({0x12, 0x34, 0x56, 0x78, 0x9A}, "1234", "", 0x01, 0x02);
  const Bytes named = bulk_element({0xAA}, "9", "AB", 0x03, 0x04);
  elements.insert(elements.end(), named.begin(), named.end());
  uint8_t out[kBulkDataLimit];
  size_t size = 0;
  ASSERT_EQ(build_bulk_data(elements.data(), 2, out, size), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(out, out + size)),
            "02 "
            "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02 "
            "AA 3A 9F FF FF FF FF FF FF FF FF FF FF FF 03 04 41 42 20 20 20 20 20 20 20 20 20 20 "
            "20 20 20 20");
}

// Sixteen named records would take 1 + 16 * 32 = 513 bytes and are refused, while fifteen take 481
// and pass. With a count of 0 or less no element is read, so a null list is accepted and the
// result is the single count byte 00.
TEST(KacBulkData, LimitsAndEmptyList) {
  Bytes elements;
  for (int i = 0; i < 16; ++i) {
    const Bytes e = bulk_element({static_cast<uint8_t>(i)}, "12", "NAME", 0, 0);
    elements.insert(elements.end(), e.begin(), e.end());
  }
  uint8_t out[kBulkDataLimit];
  size_t size = 0;
  EXPECT_EQ(build_bulk_data(elements.data(), 16, out, size), Status::Limit);
  ASSERT_EQ(build_bulk_data(elements.data(), 15, out, size), Status::Ok);
  EXPECT_EQ(size, 1 + 15 * 32u);
  ASSERT_EQ(build_bulk_data(nullptr, 0, out, size), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(out, out + size)), "00");
  ASSERT_EQ(build_bulk_data(nullptr, -3, out, size), Status::Ok);
  EXPECT_EQ(size, 1u);

  const Bytes too_long_card = bulk_element(Bytes(14, 0x11), "", "", 0, 0);
  EXPECT_EQ(build_bulk_data(too_long_card.data(), 1, out, size), Status::CardPinLength);
  // The 21 digits would pack into 11 bytes and fit the record with its ':', so this refusal comes
  // from the 20-byte field of the element. Only the low length byte needs changing, as the other
  // three are already 0.
  Bytes pin_past_field = bulk_element({}, "", "", 0, 0);
  pin_past_field[32] = 21;  // PIN length beyond its 20-byte field
  EXPECT_EQ(build_bulk_data(pin_past_field.data(), 1, out, size), Status::CardPinLength);
}

// Here the card has a fixed place of five bytes and the PIN one of two, so no ':' parts them; each
// is filled up with F, and the last byte is the caller's. That allows 10 card digits and 4 PIN
// digits, and one more of either is refused. The key is the five card bytes alone.
TEST(KacZCard, RecordAndKey) {
  uint8_t record[kZCardRecordSize];
  ASSERT_EQ(build_z_card_record("123456789", 9, "12", 2, 0x00, record), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(record, record + 8)), "12 34 56 78 9F 12 FF 00");
  ASSERT_EQ(build_z_card_record("1234567890", 10, "1234", 4, 0x07, record), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(record, record + 8)), "12 34 56 78 90 12 34 07");
  ASSERT_EQ(build_z_card_record("12", 2, "", 0, 0x01, record), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(record, record + 8)), "12 FF FF FF FF FF FF 01");
  EXPECT_EQ(build_z_card_record("12345678901", 11, "12", 2, 0, record), Status::CardPinLength);
  EXPECT_EQ(build_z_card_record("12", 2, "12345", 5, 0, record), Status::CardPinLength);

  uint8_t key[kZCardKeySize];
  ASSERT_EQ(build_z_card_key("123", 3, key), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(key, key + 5)), "12 3F FF FF FF");
  EXPECT_EQ(build_z_card_key("12345678901", 11, key), Status::CardPinLength);
}

// The card goes in as characters, not packed digits. Dates drop their century and are packed two
// digits a byte, "20130517" as 13 05 17. Both dates stand before both times, at 16, 19, 22 and 24,
// although the input pairs each date with its time. The 16-bit value is stored low byte first,
// 0x1234 as 34 12.
TEST(KacVisitorCard, RecordLayout) {
  VisitorInput in;
  in.card = "CARD01";
  in.byte14 = 0x0E;
  in.byte15 = 0x0F;
  in.first_date = "20130517";
  in.first_time = "0830";
  in.second_date = "20141231";
  in.second_time = "2359";
  in.byte26 = 0x1A;
  in.value = 0x1234;
  in.byte29 = 0x1D;
  uint8_t out[kVisitorRecordSize];
  ASSERT_EQ(build_visitor_record(in, out), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(out, out + 32)),
            "43 41 52 44 30 31 FF FF FF FF FF FF FF FF 0E 0F 13 05 17 14 12 31 08 30 23 59 1A 34 "
            "12 1D 00 00");

  in.first_date = "2013";  // a short text gives zeros where it has no digits
  in.second_time = nullptr;
  ASSERT_EQ(build_visitor_record(in, out), Status::Ok);
  EXPECT_EQ(to_hex(Bytes(out + 16, out + 19)), "13 00 00");
  EXPECT_EQ(to_hex(Bytes(out + 24, out + 26)), "00 00");

  // Fourteen characters fill the card field exactly, as no separator is stored here; the fifteenth
  // is refused.
  in.card = "ABCDEFGHIJKLMN";
  EXPECT_EQ(build_visitor_record(in, out), Status::Ok);
  in.card = "ABCDEFGHIJKLMNO";
  EXPECT_EQ(build_visitor_record(in, out), Status::CardPinLength);
  // Records lie 32 bytes apart starting at address 32, so index 3 gives 32 + 3 * 32 = 128.
  EXPECT_EQ(visitor_ram_address(0), 32u);
  EXPECT_EQ(visitor_ram_address(3), 128u);
}

// Holds two templates with different fills, so that a swap or a wrong offset shows in the entry.
// Both have the longer vein size, and the fingerprint tests use just the first 386 bytes of them.
struct KacBiometricEntry : ::testing::Test {
  Bytes first = Bytes(kVeinTemplateSize, 0xA1);
  Bytes second = Bytes(kVeinTemplateSize, 0xB2);
  // The result points into the fixture's templates and at the caller's name; it owns neither, so
  // use it only while both exist.
  BiometricUser user(const char* name, int32_t name_length) {
    BiometricUser u;
    u.card = {kCard, 5, "1234", 4, name, name_length, 0x01, 0x02};
    u.first = first.data();
    u.second = second.data();
    return u;
  }
  // Runs both steps for one kind. The marks in both buffers make a byte that neither step wrote
  // show up as EE. The check is an EXPECT because ASSERT macros cannot be used in a function that
  // returns a value.
  Bytes entry(Biometric kind, const BiometricUser& u) {
    Bytes element(element_size(kind), 0xEE);
    EXPECT_EQ(build_biometric_element(kind, u, element.data()), Status::Ok);
    Bytes out(entry_size(kind), 0xEE);
    biometric_entry(kind, element.data(), out.data());
    return out;
  }
};

TEST_F(KacBiometricEntry, FingerprintEntry) {
  const Bytes e = entry(Biometric::Finger, user(nullptr, 0));
  ASSERT_EQ(e.size(), 806u);
  EXPECT_EQ(to_hex(Bytes(e.begin(), e.begin() + 18)), "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02 00 00");
  EXPECT_EQ(Bytes(e.begin() + 18, e.begin() + 34), Bytes(16, 0x20));
  EXPECT_EQ(Bytes(e.begin() + 34, e.begin() + 420), Bytes(386, 0xA1));
  EXPECT_EQ(Bytes(e.begin() + 420, e.end()), Bytes(386, 0xB2));

  const Bytes named = entry(Biometric::Finger, user("AB", 2));
  EXPECT_EQ(to_hex(Bytes(named.begin() + 18, named.begin() + 21)), "41 42 20");
}

// The two validity bytes land at offsets 12 and 13, the end of the 14-byte card part. Card, ':'
// and PIN take 8 bytes here, so they replace only FF filler, and the bytes at 14 and 15 stay.
TEST_F(KacBiometricEntry, ValidityBytesOverwriteTheCardPart) {
  BiometricUser u = user(nullptr, 0);
  const uint8_t validity[] = {0x13, 0x12};
  u.validity = validity;
  const Bytes e = entry(Biometric::Finger, u);
  EXPECT_EQ(to_hex(Bytes(e.begin() + 10, e.begin() + 16)), "FF FF 13 12 01 02");
}

// The two-template entry takes 34 + 2 * 536 = 1106 bytes. The one-template entry puts the template
// byte at 34 and the first template after it, 34 + 1 + 536 = 571, and leaves out the second.
TEST_F(KacBiometricEntry, VeinEntries) {
  BiometricUser u = user("AB", 2);
  u.template_byte = 0x5A;
  const Bytes two = entry(Biometric::Vein, u);
  ASSERT_EQ(two.size(), 1106u);
  EXPECT_EQ(to_hex(Bytes(two.begin() + 14, two.begin() + 21)), "01 02 00 00 41 42 20");
  EXPECT_EQ(Bytes(two.begin() + 34, two.begin() + 570), Bytes(536, 0xA1));
  EXPECT_EQ(Bytes(two.begin() + 570, two.end()), Bytes(536, 0xB2));

  const Bytes one = entry(Biometric::VeinOne, u);
  ASSERT_EQ(one.size(), 571u);
  EXPECT_EQ(to_hex(Bytes(one.begin() + 14, one.begin() + 21)), "01 02 00 00 41 42 20");
  EXPECT_EQ(one[34], 0x5A);
  EXPECT_EQ(Bytes(one.begin() + 35, one.end()), Bytes(536, 0xA1));
}

// Two limits apply: card bytes plus PIN characters, counted unpacked, may not exceed 14, and the
// packed form with its ':' must fit as well. Card 10 with 6 digits would pack into 10 + 1 + 3 = 14
// but counts 16, so it is refused. A name above 16 characters is refused too, not cut as in a
// plain card record.
TEST_F(KacBiometricEntry, RefusesWhatDoesNotFit) {
  const uint8_t card[14] = {};
  struct Case {
    int32_t card_length;
    const char* pin;
    int32_t name_length;
    Status expected;
  } cases[] = {
      {10, "123456", 0, Status::CardPinLength},  // card + PIN characters above 14
      {10, "1234", 17, Status::NameLength},
      {10, "1234", 16, Status::Ok},
      {13, "1", 0, Status::CardPinLength},  // 14 characters, but 13 + ':' + 1 PIN byte is 15
      {12, "12", 0, Status::Ok},
      {14, "", 0, Status::CardPinLength},  // no room for the ':'
      {13, "", 0, Status::Ok},
  };
  for (const auto& c : cases) {
    BiometricUser u = user("ABCDEFGHIJKLMNOPQ", c.name_length);
    u.card.card = card;
    u.card.card_length = c.card_length;
    u.card.pin = c.pin;
    u.card.pin_length = static_cast<int32_t>(std::strlen(c.pin));
    Bytes element(kFingerElementSize);
    EXPECT_EQ(build_biometric_element(Biometric::Finger, u, element.data()), c.expected)
        << c.card_length << " " << c.pin << " " << c.name_length;
  }
}

// Two code characters pick the model; '2' followed by 'X' matches none and gets the general name.
// The other five bytes are printed as hex digits after the fixed "20" and separators, without a
// range check, so FF appears as FF.
TEST(KacVersionText, ModelsAndUnknownCodes) {
  struct Case {
    Bytes data;
    const char* text;
  } cases[] = {
      {{'2', 'I', 0x01, 0x05, 0x13, 0x05, 0x17}, "LOV-7000PNS V01.05 2013/05/17"},
      {{'1', ' ', 0x01, 0x05, 0x13, 0x05, 0x17}, "LOV-7000PK V01.05 2013/05/17"},
      {{'A', '1', 0x02, 0x10, 0x09, 0x12, 0x31}, "LOV-460Px V02.10 2009/12/31"},
      {{'2', 'X', 0x01, 0x05, 0x13, 0x05, 0x17}, "LOV-Serial V01.05 2013/05/17"},
      {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "LOV-Serial VFF.FF 20FF/FF/FF"},
  };
  for (const auto& c : cases) {
    char text[kVersionTextSize];
    version_text(c.data.data(), text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(KacM5Line, RecordToText) {
  Bytes record = hex_bytes("05 03 BB 87 62 35 07 31 32 33 34 00 00 00 00 00 00 00 00 00");
  char line[kM5LineSize];
  size_t n = m5_line(record.data(), line);
  EXPECT_EQ(std::string(line, n), "05    03\t 2013/05/17 08:30:59    07    1234\r\n");

  record = hex_bytes("7B FF 00 00 00 00 64 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D");  // full text field
  n = m5_line(record.data(), line);
  EXPECT_EQ(std::string(line, n), "123    255\t 2000/00/00 00:00:00    100    ABCDEFGHIJKLM\r\n");
}

}  // namespace
}  // namespace qelta::kac
