// KAC67, JXT and WVK: the poll decoders as pure functions, and the exports' request bytes and
// reply unpacking against a scripted channel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "kac/agent_code.h"
#include "kac/variants/records.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::variants {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::KacReply;
using test::ScriptedChannel;
using test::to_hex;

// Checks the KAC67, JXT and WVK code at two levels. The decoder tests build a poll reply by hand,
// pass it to a decode function with its byte count and compare the fixed-width fields of the
// records that come out. The export tests queue a scripted reply, call the C function and then
// look at its result code, its outputs and the last frame the channel recorded. The reply has to
// be queued before the call, since the exchange happens inside it. Text fields are read with a
// length bound because a full field may have no terminator.
std::string slot(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// A validated poll reply whose payload is the count byte and `records`.
Bytes poll_reply(uint8_t count, const Bytes& records, uint8_t address = 1) {
  Bytes payload{count};
  payload.insert(payload.end(), records.begin(), records.end());
  return KacReply{.address = address, .frame_type = 0x10, .payload = payload}.bytes();
}

// ---- poll decoders ------------------------------------------------------------------------

TEST(Kac67Poll, ShortAndEventRecords) {
  // Three records of 3, 9 and 12 bytes. A first byte of 00 goes with the short form, 01 with the
  // dated one; the dated record whose second byte is 00 has no card, the one with 30 has three
  // card bytes.
  const Bytes reply = poll_reply(3, hex_bytes("00 34 12"
                                              " 01 00 05 13 04 05 06 07 08"
                                              " 01 30 02 13 12 31 23 59 00 AA BB CC"));
  // The decoder is given no capacity. The count is a single byte, so room for 255 records covers
  // whatever a reply can claim.
  std::array<Kac67PollRecord, 255> out{};
  ASSERT_EQ(decode_kac67_poll(reply.data(), reply.size(), 0x1F, out.data()), 3u);
  // The code is sent low byte first: 34 12 reads as 1234.
  EXPECT_EQ(slot(out[0].code, 5), "1234");
  EXPECT_EQ(slot(out[0].date_time, 20), "");
  EXPECT_EQ(slot(out[0].card, 20), "");
  // The reply was built with address 1, so 001F cannot have come from the frame.
  EXPECT_EQ(slot(out[0].address, 10), "001F");  // the caller's address
  EXPECT_EQ(slot(out[0].address_again, 10), "001F");
  EXPECT_EQ(slot(out[1].code, 5), "0011");
  // Each time byte holds two decimal digits: 13 04 05 06 07 08, with the century put in front.
  EXPECT_EQ(slot(out[1].date_time, 20), "2013/04/05 06:07:08");
  EXPECT_EQ(slot(out[2].code, 5), "0107");
  // Card bytes are copied raw, not as text, and the byte after the third is still zero.
  EXPECT_EQ(Bytes(out[2].card, out[2].card + 4), hex_bytes("AA BB CC 00"));
}

// The count byte is the device's claim, the length argument is what arrived. A decoder has to stop
// before a record that is not wholly there and return the number it completed.
TEST(VariantPolls, WalksStopAtTheBytesReceived) {
  std::array<Kac67PollRecord, 255> k67{};
  std::array<JxtPollRecord, 255> jxt{};
  std::array<WvkPollRecord, 255> wvk{};
  // Counts above what the payload holds: the records that fit, then the walk ends.
  const Bytes k = poll_reply(5, hex_bytes("00 01 00 01 20 00 13 04 05 06 07 08 AA"));  // 2nd cut
  // The first record takes three bytes. The second starts 01 20 and the payload ends after one
  // card byte, AA, so it is not counted.
  EXPECT_EQ(decode_kac67_poll(k.data(), k.size(), 1, k67.data()), 1u);
  // 47 bytes: two records of 16 and a third that is one byte short.
  const Bytes j = poll_reply(3, Bytes(16 * 2 + 15, 0x01));
  EXPECT_EQ(decode_jxt_poll(j.data(), j.size(), jxt.data()), 2u);
  // Both records start with 0E and so span 15 bytes, but the second has 11 of them.
  const Bytes w = poll_reply(2, hex_bytes("0E 26 01 BB 87 62 35 12 3F 01 02 03 04 05 06"
                                          " 0E 26 01 BB 87 62 35 12 3F 01 02"));
  EXPECT_EQ(decode_wvk_poll(w.data(), w.size(), 1, wvk.data()), 1u);
  // A reply too short to hold a payload decodes nothing.
  const Bytes tiny = hex_bytes("19 00 01 00 00 00 10 00 FE 01 00 00");
  EXPECT_EQ(decode_jxt_poll(tiny.data(), tiny.size(), jxt.data()), 0u);
}

// A record has a fixed stride of 16: the event byte, one more byte, four time bytes and ten data
// bytes.
TEST(JxtPoll, SixteenByteRecords) {
  Bytes records = hex_bytes("A5 00 BB 87 62 35 01 02 03 04 05 06 07 08 09 0A");
  const Bytes second = hex_bytes("5A 00 BA 87 62 35 11 12 13 14 15 16 17 18 19 1A");
  records.insert(records.end(), second.begin(), second.end());
  const Bytes reply = poll_reply(2, records, 0x2C);
  std::array<JxtPollRecord, 255> out{};
  ASSERT_EQ(decode_jxt_poll(reply.data(), reply.size(), out.data()), 2u);
  EXPECT_EQ(slot(out[0].event, 5), "A5");
  // The time is a bit field sent low byte first, 0x356287BB. From the lowest bit: six bits of
  // seconds (59), six of minutes (30), five of hours (8), five of day (17), four of month (5) and
  // six of year (13, counted from 2000).
  EXPECT_EQ(slot(out[0].date_time, 20), "2013/05/17 08:30:59");
  EXPECT_EQ(Bytes(out[0].data, out[0].data + 11), hex_bytes("01 02 03 04 05 06 07 08 09 0A 00"));
  EXPECT_EQ(slot(out[0].address, 10), "002C");  // the unit's address from the reply
  EXPECT_EQ(slot(out[1].event, 5), "5A");
  EXPECT_EQ(out[1].data[9], 0x1A);
  EXPECT_EQ(Bytes(out[1].unused, out[1].unused + 10), Bytes(10, 0));
}

// WVK records vary in length. The first byte m counts the bytes after it, so the next record
// starts m + 1 further on: 0E, 08, 14 and 0D give strides of 15, 9, 21 and 14.
TEST(WvkPoll, CardCodeAndSpacing) {
  // flags 0x26: 2 card bytes, door 4; a code record (bit 3); m = 20 sets the next record 21
  // bytes on.
  Bytes records = hex_bytes("0E 26 01 BB 87 62 35 12 3F 01 02 03 04 05 06");
  // In a code record the two bytes after the time, AB CD, are the event code and the third byte,
  // 07, is not used for it.
  const Bytes code = hex_bytes("08 08 07 BB 87 62 35 AB CD");
  records.insert(records.end(), code.begin(), code.end());
  Bytes spaced = hex_bytes("14 10 09 BB 87 62 35 31 0A 0B 0C 0D 0E 0F");
  // Fourteen bytes carry fields and seven EE bytes fill up to 21. A walk that added up the field
  // sizes instead of using m would take the filler for the next record.
  spaced.resize(21, 0xEE);
  records.insert(records.end(), spaced.begin(), spaced.end());
  const Bytes last = hex_bytes("0D 12 02 BB 87 62 35 C1 21 22 23 24 25 26");
  records.insert(records.end(), last.begin(), last.end());
  const Bytes reply = poll_reply(4, records, 0x05);

  std::array<WvkPollRecord, 255> out{};
  ASSERT_EQ(decode_wvk_poll(reply.data(), reply.size(), kWvkPackedDigits, out.data()), 4u);
  EXPECT_EQ(slot(out[0].code, 5), "0001");
  // The same time bytes as in the JXT test, written here without separators.
  EXPECT_EQ(slot(out[0].date_time, 20), "20130517083059");
  EXPECT_EQ(slot(out[0].card, 20), "123");
  EXPECT_EQ(slot(out[0].address, 10), "0005");
  EXPECT_EQ(slot(out[0].door, 10), "0004");
  EXPECT_EQ(slot(out[0].pairs[0], 10), "0102");
  EXPECT_EQ(slot(out[0].pairs[2], 10), "0506");
  EXPECT_EQ(slot(out[1].code, 5), "ABCD");
  EXPECT_EQ(slot(out[1].card, 20), "");
  // A code record ends after its code, so there are no bytes left to form pairs.
  EXPECT_EQ(slot(out[1].pairs[0], 10), "");
  EXPECT_EQ(slot(out[1].door, 10), "0001");
  EXPECT_EQ(slot(out[2].card, 20), "31");
  EXPECT_EQ(slot(out[3].code, 5), "0002");  // found 21 bytes after the spaced record
  EXPECT_EQ(slot(out[3].pairs[2], 10), "2526");

  // Any other digit mode copies the card bytes.
  ASSERT_EQ(decode_wvk_poll(reply.data(), reply.size(), 0, out.data()), 4u);
  // out still holds the first decode, whose third card character was '3'. A zero there shows that
  // the old text does not survive in the field.
  EXPECT_EQ(Bytes(out[0].card, out[0].card + 3), hex_bytes("12 3F 00"));
}

// Digits are taken high nibble first. A low nibble of F ends the text, so 1F 23 gives just 1,
// while a high nibble F is printed as a letter. Fifteen bytes would give 30 digits, more than the
// field's 20.
TEST(WvkCardText, PackedDigits) {
  struct Case {
    Bytes card;
    std::string text;
  } cases[] = {
      {hex_bytes("12 3F"), "123"}, {hex_bytes("12 34"), "1234"},
      {hex_bytes("F1 2F"), "F12"},  // only a low nibble 0xF is a filler
      {hex_bytes("1F 23"), "1"},   {Bytes(15, 0x98), std::string("98989898989898989898")},  // cut at 20 digits
  };
  for (const Case& c : cases) {
    char out[20] = {};
    wvk_card_text(c.card.data(), c.card.size(), kWvkPackedDigits, out);
    // Twenty digits fill the buffer without a terminator, hence strnlen.
    EXPECT_EQ(std::string(out, strnlen(out, 20)), c.text) << to_hex(c.card);
  }
}

// The value packs minute from bit 0, hour from bit 6, day from bit 11, month from bit 16 and year
// from bit 20, with bits 24 and 25 set. Day 31, hour 23 and minute 59 give F800 + 5C0 + 3B = FDFB;
// month 12 and year 13 give the 03DC above it.
TEST(JxtCard, ValidityValueAndRecord) {
  EXPECT_EQ(jxt_validity_value({13, 12, 31, 23, 59}), 0x03DCFDFBu);
  // Each field masked to its width: month 17 keeps 1, minute 64 keeps 0.
  EXPECT_EQ(jxt_validity_value({13, 17, 0, 0, 64}), (61u << 20) | (1u << 16));
  uint8_t record[kJxtCardRecordSize];
  const uint8_t card[] = {0x11, 0x22, 0x33, 0x44};
  build_jxt_card_record(card, 4, 1, false, {}, record);
  EXPECT_EQ(to_hex(Bytes(record, record + 16)), "11 22 33 44 09 F0 00 00 00 00 00 00 00 00 00 00");
  build_jxt_card_record(card, 4, 1, true, {13, 12, 31, 23, 59}, record);
  // The validity value replaces the four bytes from F0 on, highest byte first.
  EXPECT_EQ(to_hex(Bytes(record + 5, record + 9)), "03 DC FD FB");
}

// Model 7 selects the name, and both version bytes are printed as two hex digits. An unknown model
// must leave the caller's buffer alone, which the 'x' fill makes visible.
TEST(Kac67Version, ModelTable) {
  char text[kKac67VersionTextSize] = {};
  EXPECT_EQ(kac67_version_text(7, 0x01, 0x2A, text), core::Status::Ok);
  EXPECT_STREQ(text, "LOV-420PE V01.2A");
  for (uint8_t unknown : {4, 12, 255}) {
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(kac67_version_text(unknown, 1, 2, text), core::Status::UnknownModel);
    EXPECT_EQ(text[0], 'x');
  }
  EXPECT_STREQ(kac67_model(5), "TEP-500");
  EXPECT_STREQ(kac67_model(11), "LOV-430PE");
}

// ---- exports against a scripted channel ---------------------------------------------------

class Variants : public ::testing::Test {
 protected:
  // The agent code is set through a free function, not through the channel, so it is reset here to
  // keep one test from changing the request bytes of the next.
  void SetUp() override { kac::set_agent_code(nullptr, 0); }
  int32_t id() const { return static_cast<int32_t>(ch.id()); }
  // The command byte and data of the last request (short form).
  Bytes sent() const {
    // Needs at least one recorded write. Nine bytes precede the command and three follow the data.
    const Bytes& w = ch.writes().back();
    return Bytes(w.begin() + 9, w.end() - 3);
  }
  uint8_t frame_type() const { return ch.writes().back()[6]; }
  // Queue this before the call it is meant for.
  void answer(const Bytes& payload) { ch.reply(KacReply{.payload = payload}.bytes()); }

  // gtest builds a new fixture for each test, so the recorded writes start empty.
  ScriptedChannel ch{ScriptedChannel::Socket};
};

// The payload is the command, three date bytes, the weekday and three time bytes. The weekday
// becomes the ninth character of the date text, so date needs 10 bytes and time 7, terminators
// included. Setting the clock packs the same texts back into the same order.
TEST_F(Variants, Kac67Clock) {
  answer(hex_bytes("0C 13 04 05 05 06 07 08"));
  char date[10] = {}, time[7] = {};
  ASSERT_EQ(kac67GetDateTime(1, date, time, id(), 100), QELTA_OK);
  EXPECT_STREQ(date, "201304055");
  EXPECT_STREQ(time, "060708");
  EXPECT_EQ(frame_type(), 0x00);
  EXPECT_EQ(to_hex(sent()), "0C");

  answer({0x0D});
  ASSERT_EQ(kac67SetDateTime(1, "201304055", "060708", id(), 100), QELTA_OK);
  EXPECT_EQ(frame_type(), 0x01);
  EXPECT_EQ(to_hex(sent()), "0D 13 04 05 05 06 07 08");

  answer(hex_bytes("0C 13 04 05 05 06 07"));  // one byte short
  EXPECT_EQ(kac67GetDateTime(1, date, time, id(), 100), QELTA_ERR_NO_DATA);
}

TEST_F(Variants, Kac67MemoryCounts) {
  uint8_t data[80] = {};
  int32_t length = 0;
  // A count above 64 travels as 0; the controller answers 0, not 80.
  answer(hex_bytes("29 00"));
  // After the command come the area, the count and the address, low byte first. The reply's count
  // of 0 is reported as no records.
  EXPECT_EQ(kac67GetEEData(1, data, &length, 2, 0x1234, 80, id(), 100), QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(to_hex(sent()), "29 02 00 34 12");
  EXPECT_EQ(length, 0);

  answer(hex_bytes("29 03 AA BB CC"));
  length = 0;
  ASSERT_EQ(kac67GetEEData(1, data, &length, 2, 0x0010, 3, id(), 100), QELTA_OK);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(to_hex(Bytes(data, data + 3)), "AA BB CC");
  EXPECT_EQ(to_hex(sent()), "29 02 03 10 00");

  // The echo claims more bytes than arrived: nothing is copied past them.
  std::memset(data, 0xEE, sizeof data);
  answer(hex_bytes("29 04 AA BB"));
  length = 0;
  // Four bytes are claimed and two arrive. The call fails as a whole, so not even those two reach
  // data.
  EXPECT_EQ(kac67GetEEData(1, data, &length, 2, 0, 4, id(), 100), QELTA_ERR_NO_DATA);
  EXPECT_EQ(data[0], 0xEE);

  // A write of 40 bytes sends count 0 and all 44 data bytes; one of 32 its count.
  const Bytes forty(40, 0x5A);
  answer({0x28});
  ASSERT_EQ(kac67SetEEData(1, forty.data(), 1, 0x0200, 40, id(), 100), QELTA_OK);
  const Bytes request = sent();
  // Area, count and two address bytes make 4, plus 40 bytes to write: 44 after the command.
  EXPECT_EQ(request.size(), 1u + 44u);
  EXPECT_EQ(to_hex(Bytes(request.begin(), request.begin() + 5)), "28 01 00 00 02");
  answer({0x28});
  ASSERT_EQ(kac67SetEEData(1, forty.data(), 1, 0x0200, 32, id(), 100), QELTA_OK);
  EXPECT_EQ(sent()[2], 32);
  const size_t writes = ch.writes().size();
  // A null source with a length and a negative length are both refused before a frame goes out.
  EXPECT_EQ(kac67SetEEData(1, nullptr, 1, 0, 4, id(), 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kac67SetEEData(1, forty.data(), 1, 0, -1, id(), 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.writes().size(), writes);
}

// Both exports are built on the memory read: the version is three bytes at address 0 (model, then
// two version bytes), the card parameters four bytes at 0x002D.
TEST_F(Variants, Kac67VersionAndReadCardParameters) {
  char text[20] = {};
  answer(hex_bytes("29 03 07 01 2A"));
  ASSERT_EQ(kac67GetVersion(1, text, id(), 100), QELTA_OK);
  EXPECT_STREQ(text, "LOV-420PE V01.2A");
  EXPECT_EQ(to_hex(sent()), "29 01 03 00 00");
  answer(hex_bytes("29 03 04 01 2A"));
  EXPECT_EQ(kac67GetVersion(1, text, id(), 100), QELTA_ERR_UNKNOWN_MODEL);
  // Two bytes are too few for a version, even though the model is known.
  answer(hex_bytes("29 02 07 01"));
  EXPECT_EQ(kac67GetVersion(1, text, id(), 100), QELTA_ERR_NO_RECORDS);

  int32_t p[5] = {};
  answer(hex_bytes("29 04 11 A7 33 44"));
  ASSERT_EQ(kac67GetReadCardParameter(1, &p[0], &p[1], &p[2], &p[3], &p[4], id(), 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "29 01 04 2D 00");
  EXPECT_EQ(ch.script().trace.back(), "read 40/100");  // capacity 40
  EXPECT_EQ(p[0], 0x11);
  // The outputs do not follow the order of the reply: the second takes the fourth byte, the third
  // and fourth split A7 into its nibbles, and the fifth takes the third byte.
  EXPECT_EQ(p[1], 0x44);
  EXPECT_EQ(p[2], 0x0A);
  EXPECT_EQ(p[3], 0x07);
  EXPECT_EQ(p[4], 0x33);
}

// The card field is ten bytes padded with FF. An add request puts FF before it and a two-byte PIN
// after it; an empty PIN is sent as FF FF. 70000 - 65536 = 4464 = 0x1170, sent high byte first.
TEST_F(Variants, Kac67Cards) {
  const uint8_t card[] = {0xC1, 0xC2, 0xC3, 0xC4};
  answer({0x2A});
  ASSERT_EQ(kac67AddCard(1, card, 4, "", 0, 0, 0, id(), 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "2A FF C1 C2 C3 C4 FF FF FF FF FF FF FF FF");
  answer({0x2A});
  ASSERT_EQ(kac67AddCard(1, card, 4, "70000", 5, 0, 0, id(), 100), QELTA_OK);  // 70000 & 0xFFFF
  const Bytes with_pin = sent();
  EXPECT_EQ(to_hex(Bytes(with_pin.end() - 2, with_pin.end())), "11 70");
  answer({0x2B});
  ASSERT_EQ(kac67DelCard(1, card, 4, id(), 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "2B C1 C2 C3 C4 FF FF FF FF FF FF");
  answer({0x2E});
  ASSERT_EQ(kac67DelAllCard(1, id(), 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "2E 00");

  const size_t writes = ch.writes().size();
  const uint8_t eleven[11] = {};
  // Eleven bytes are one more than the card field holds.
  EXPECT_EQ(kac67AddCard(1, eleven, 11, "", 0, 0, 0, id(), 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(kac67DelCard(1, eleven, 11, id(), 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(kac67AddCard(1, nullptr, 4, "", 0, 0, 0, id(), 100), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.writes().size(), writes);
}

TEST_F(Variants, Kac67RelaysAndSensor) {
  struct Case {
    int32_t kind;
    const char* request;
  } cases[] = {{0, "15 00 7F"}, {1, "14 7F"}, {2, "17 7F"}};
  for (const Case& c : cases) {
    // The reply's first byte differs from the command sent, and the call still succeeds.
    answer({0x00});
    ASSERT_EQ(kac67RelayAction(1, c.kind, 0x7F, id(), 100), QELTA_OK);
    EXPECT_EQ(to_hex(sent()), c.request);
    EXPECT_EQ(ch.script().trace.back(), "read 30/100");
  }
  const size_t writes = ch.writes().size();
  // An unknown kind is refused locally with this code; no device status is involved.
  EXPECT_EQ(kac67RelayAction(1, 3, 0x7F, id(), 100), QELTA_ERR_STATUS_3);
  EXPECT_EQ(ch.writes().size(), writes);

  answer({0x02});
  // This export takes the channel as a pointer-sized handle, the others here as an integer.
  ASSERT_EQ(kac67SetDoorRelayMode(1, 0x12, 0x34, reinterpret_cast<void*>(ch.id()), 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "02 12 34");
  EXPECT_EQ(frame_type(), 0x01);

  int32_t word = 0;
  answer(hex_bytes("02 34 12"));
  ASSERT_EQ(kac67GetSensor(1, &word, id(), 100), QELTA_OK);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(frame_type(), 0x00);
}

TEST_F(Variants, JxtCommands) {
  uint8_t a = 0, b = 0;
  answer(hex_bytes("04 A1 B2"));
  ASSERT_EQ(ksJXTReadIO(id(), 1, &a, &b, 0, 100), QELTA_OK);
  EXPECT_EQ(a, 0xA1);
  EXPECT_EQ(b, 0xB2);

  uint8_t out[262];
  std::memset(out, 0xEE, sizeof out);
  int32_t length = 0;
  answer(hex_bytes("12 01 02 03 04"));  // L = 5
  // The copy includes the command byte, so the length is 5 for four parameter bytes, and the sixth
  // byte of out stays as it was.
  ASSERT_EQ(ksJXTReadParamenter(id(), 1, out, &length, 0, 100), QELTA_OK);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(to_hex(Bytes(out, out + 6)), "12 01 02 03 04 EE");
  answer(hex_bytes("12 01"));  // the first four bytes are zeroed before the copy
  ASSERT_EQ(ksJXTReadParamenter(id(), 1, out, &length, 0, 100), QELTA_OK);
  // Two bytes were copied over four zeros; the 04 in fifth place is left from the previous call.
  EXPECT_EQ(to_hex(Bytes(out, out + 5)), "12 01 00 00 04");

  uint8_t state = 0, power[10] = {};
  answer(hex_bytes("15 07 01 02 03 04 05 06 07 08 09 0A"));
  ASSERT_EQ(ksJXTReadPower(id(), 1, &state, power, 0, 100), QELTA_OK);
  EXPECT_EQ(state, 0x07);
  EXPECT_EQ(power[9], 0x0A);
  // One power byte fewer than the ten that are required.
  answer(hex_bytes("15 07 01 02 03 04 05 06 07 08 09"));
  EXPECT_EQ(ksJXTReadPower(id(), 1, &state, power, 0, 100), QELTA_ERR_NO_DATA);

  answer({0x02});
  ASSERT_EQ(ksJXTSetRelay(id(), 1, 0x03, 0x01, 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "02 03 01");

  const uint8_t card[] = {0x11, 0x22, 0x33, 0x44};
  answer({0x05});
  // With the validity flag at 0 the date arguments have no effect on the request.
  ASSERT_EQ(ksJXTAddCard(id(), 1, card, 4, 1, 0, 13, 12, 31, 23, 59, 100), QELTA_OK);
  EXPECT_EQ(to_hex(sent()), "05 11 22 33 44 09 F0 00 00 00 00 00 00 00 00 00 00");
  answer({0x05});
  ASSERT_EQ(ksJXTAddCard(id(), 1, card, 4, 1, 1, 13, 12, 31, 23, 59, 100), QELTA_OK);
  const Bytes valid = sent();
  // Record bytes 5 to 8, moved on by one because the command byte comes first.
  EXPECT_EQ(to_hex(Bytes(valid.begin() + 6, valid.begin() + 10)), "03 DC FD FB");
  const size_t writes = ch.writes().size();
  const uint8_t twelve[12] = {};
  EXPECT_EQ(ksJXTAddCard(id(), 1, twelve, 12, 1, 0, 0, 0, 0, 0, 0, 100), QELTA_ERR_LIMIT);
  EXPECT_EQ(ch.writes().size(), writes);
}

TEST_F(Variants, PollsWithoutRecords) {
  // L = 7: no records, from every poll export; the count stays as it was.
  const Bytes seven = KacReply{.frame_type = 0x10, .payload = Bytes(7, 0x00)}.bytes();
  std::array<Kac67PollRecord, 255> k67{};
  std::array<JxtPollRecord, 255> jxt{};
  std::array<WvkPollRecord, 255> wvk{};
  // Starting at -1 tells a written 0 from an untouched variable: after the failed polls extra has
  // become 0, count has not.
  int32_t count = -1, extra = -1;
  ch.reply(seven);
  EXPECT_EQ(kac67Polling(1, 0x20, k67.data(), &count, id(), 100, 0), QELTA_ERR_NO_RECORDS);
  ch.reply(seven);
  EXPECT_EQ(ksJXTPolling(id(), 1, 0x20, jxt.data(), &count, 0, 100), QELTA_ERR_NO_RECORDS);
  ch.reply(seven);
  EXPECT_EQ(wvkPolling(1, 0x20, wvk.data(), &count, id(), 100, 1, &extra), QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(frame_type(), 0x10);
  EXPECT_EQ(to_hex(sent()), "20");

  // A count of 0 in a long enough payload: 0 records, success.
  ch.reply(KacReply{.frame_type = 0x10, .payload = Bytes(8, 0x00)}.bytes());
  // One byte more than above moves the result from no records to success, and count is now
  // written.
  EXPECT_EQ(kac67Polling(1, 0x20, k67.data(), &count, id(), 100, 0), QELTA_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qelta::variants
