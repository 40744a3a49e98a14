// KAC configuration, card and biometric commands against a scripted controller: the request
// each export sends, the transactions it chooses, and how it unpacks (or refuses) replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "kac/agent_code.h"
#include "kac/sequence.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::kac {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::KacReply;
using test::ScriptedChannel;
using test::to_hex;

// What a request frame carries, short or long form.
struct Sent {
  uint8_t frame_type, command;
  Bytes agent, data;
  bool long_form;
};
Sent parse(const Bytes& f) {
  // A request's length counts the command byte, so a short frame never has zero at offset 8 and a
  // zero there can mark the long form. The real length then takes two more bytes, moving the
  // command from offset 9 to 11.
  const bool long_form = f[8] == 0;
  const size_t command_at = long_form ? 11 : 9;
  // Offsets 3 to 5 hold the agent code and 6 the frame type in both forms. The last three bytes,
  // the CRC and the end byte, are cut off the data. Nothing checks the length field or the CRC
  // here, so tests that care about them compare raw frames.
  return {f[6], f[command_at], Bytes(f.begin() + 3, f.begin() + 6),
          Bytes(f.begin() + static_cast<long>(command_at) + 1, f.end() - 3), long_form};
}

Bytes head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size()))); }
Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

Bytes ok_reply(uint8_t command, const Bytes& data = {}) {
  // A reply's payload opens with the echoed command, and the data a getter unpacks comes after it.
  Bytes payload{command};
  payload.insert(payload.end(), data.begin(), data.end());
  return KacReply{.payload = payload}.bytes();
}

class KacCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sequence number is byte 1 of each request. Restarting at zero lets a test compare whole
    // frames: its first write carries 00 and its second 01.
    set_sequence(0);
    set_agent_code(nullptr, 0);
  }
  // The agent code is kept outside the channel, so it would otherwise leak into whichever test
  // runs next.
  void TearDown() override { set_agent_code(nullptr, 0); }
  int32_t id() const { return static_cast<int32_t>(ch.id()); }
  // The index counts writes over the whole test, including those of calls that failed on their
  // reply. `at` throws when the export sent fewer frames.
  Sent sent(size_t i = 0) const { return parse(ch.writes().at(i)); }

  ScriptedChannel ch{ScriptedChannel::Socket};
};

TEST_F(KacCommands, ClockTextsBothWays) {
  ch.reply(ok_reply(0x01, hex_bytes("13 05 17 05 08 30 59")));
  // Both buffers are exactly as long as the text and its terminator: nine digits for the date, six
  // for the time.
  char date[10] = "xxxxxxxxx", time[7] = "xxxxxx";
  ASSERT_EQ(kacGetDateTime(1, date, time, id(), 500), 0);
  // Each reply byte holds two decimal digits. 13 05 17 gains the prefix 20, and the fourth byte,
  // 05, adds just its low digit, which gives 201305175.
  EXPECT_STREQ(date, "201305175");
  EXPECT_STREQ(time, "083059");
  // A request without data is 13 bytes: nine up to the length, the command, two for the CRC and
  // the end byte. The read entry shows the reply capacity, 40, and the caller's time-out, 500.
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 40/500");

  ch.reply(ok_reply(0x01, hex_bytes("13 05 17")));  // fewer bytes than the clock has
  std::strcpy(date, "untouched");
  EXPECT_EQ(kacGetDateTime(1, date, time, id(), 500), QELTA_ERR_NO_DATA);
  EXPECT_STREQ(date, "untouched");

  ch.reply(ok_reply(0x01));
  ASSERT_EQ(kacSetDateTime(1, "201305175", "083059", id(), 500), 0);
  EXPECT_EQ(sent(2).frame_type, 0x01);
  EXPECT_EQ(sent(2).command, 0x01);
  EXPECT_EQ(to_hex(sent(2).data), "13 05 17 05 08 30 59");
}

TEST_F(KacCommands, MemoryReadAnnouncesThenReadsAndTakesTheLongForm) {
  Bytes data(256);
  // The XOR gives each of the 256 positions a different value, so a shifted or repeated copy
  // cannot compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
  Bytes payload{0x0B};
  payload.insert(payload.end(), data.begin(), data.end());
  ch.reply(ok_reply(0x0B)).reply(KacReply{.payload = payload}.bytes());
  std::array<uint8_t, 256> out{};
  int32_t count = -1;
  ASSERT_EQ(kacGetEEData(1, out.data(), &count, 0x0156, 256, id(), 500), 0);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(Bytes(out.begin(), out.end()), data);
  ASSERT_EQ(ch.writes().size(), 2u);
  EXPECT_EQ(sent(0).frame_type, 0x01);
  EXPECT_EQ(sent(0).command, 0x0B);
  // The address 0x0156 goes low byte first. The count has a single byte, in which 256 wraps to 00.
  EXPECT_EQ(to_hex(sent(0).data), "56 01 00");
  // The second write has sequence 01 and frame type 00 where the announcement had 01. It repeats
  // the command but not the address, so the two frames work as a pair and must go out in this
  // order.
  EXPECT_EQ(to_hex(ch.writes()[1]), "19 01 01 00 00 00 00 FE 01 0B 3C 41 03");  // read, no data
}

TEST_F(KacCommands, MemoryReadCopiesNoMoreThanAskedAndStopsAtTheFirstFailure) {
  ch.reply(ok_reply(0x0F)).reply(ok_reply(0x0F, hex_bytes("01 02 03 04 05")));
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  int32_t count = -1;
  ASSERT_EQ(kacGetRAMData(1, out, &count, 0x012345, 3, id(), 500), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(to_hex(Bytes(out, out + sizeof out)), "01 02 03 EE EE EE EE EE");
  EXPECT_EQ(to_hex(sent(0).data), "45 23 01 03");

  ch.script().writes.clear();
  const Bytes refused = KacReply{.status = 0x02, .payload = {0x0D}}.bytes();
  ch.reply(refused);
  EXPECT_EQ(kacGetFlashData(1, out, &count, 0x10, 3, id(), 500), QELTA_ERR_STATUS_2);
  EXPECT_EQ(ch.writes().size(), 1u);
  EXPECT_EQ(count, static_cast<int32_t>(refused.size()));  // the failing reply's length

  // Counts the count byte cannot carry are refused before sending.
  for (int32_t bad : {0, -1, 257}) EXPECT_EQ(kacGetEEData(1, out, &count, 0, bad, id(), 500), QELTA_ERR_LIMIT);
  EXPECT_EQ(ch.writes().size(), 1u);
}

TEST_F(KacCommands, MemoryAndBlockWrites) {
  Bytes bytes(32, 0xAB);
  ch.reply(ok_reply(0x10));
  ASSERT_EQ(kacSetRAMData(1, bytes.data(), 0x012345, 32, id(), 500), 0);
  EXPECT_EQ(sent().command, 0x10);
  EXPECT_EQ(to_hex(head(sent().data, 4)), "45 23 01 20");
  // Three address bytes, the count byte 0x20 and 32 bytes of content make 36.
  EXPECT_EQ(sent().data.size(), 36u);

  Bytes big(257, 0);
  // For writes the two bounds have different codes: a count above 256 is too long, while a count
  // of zero is a limit error.
  EXPECT_EQ(kacSetEEData(1, big.data(), 0, 257, id(), 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetFlashData(1, big.data(), 0, 0, id(), 500), QELTA_ERR_LIMIT);
  // The buffer has 257 bytes, fewer than the 281 stated, so the refusal has to come before the
  // content is read. The null pointers below depend on the same order.
  EXPECT_EQ(kacSetSysParaData(1, big.data(), 281, id(), 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetParaData(1, big.data(), -1, id(), 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetReader(1, 1, 2, nullptr, 4, id(), 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetMifare(1, 1, 2, 3, 4, 5, nullptr, id(), 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.writes().size(), 1u);

  ch.reply(ok_reply(0x12));
  ASSERT_EQ(kacSetLanMode(1, 0x103, id(), 500), 0);
  EXPECT_EQ(sent(1).command, 0x12);
  // The mode travels as one byte, so 0x103 is cut to its low byte, 03, and is not refused.
  EXPECT_EQ(to_hex(sent(1).data), "03");

  ch.reply(ok_reply(0x19));
  ASSERT_EQ(kacSetReaderRW(1, 1, 2, 3, big.data(), 4, id(), 500), 0);
  EXPECT_EQ(sent(2).command, 0x19);
  EXPECT_EQ(to_hex(sent(2).data), "01 02 03 00 00 00 00");
}

TEST_F(KacCommands, ParameterBlockFillsTheReplyCapacity) {
  // 260 data bytes make a long-form reply of exactly 276 bytes, the default capacity.
  Bytes block(260);
  // Because 3 and 256 share no factor, the pattern repeats only after 256 bytes, which exposes a
  // copy that starts at the wrong offset.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 3);
  Bytes payload{0x14};
  payload.insert(payload.end(), block.begin(), block.end());
  ch.reply(KacReply{.payload = payload}.bytes());
  std::array<uint8_t, 262> out{};
  int32_t count = -1;
  ASSERT_EQ(kacGetSysParaData(1, out.data(), &count, id(), 500), 0);
  EXPECT_EQ(count, 260);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 260), block);
  // The payload is the command and 260 data bytes, 261 in all. With 12 header bytes in the long
  // form and 3 at the end it makes 276, so one byte less capacity would cut the reply.
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 13; sleep 100; read 276/500");
}

TEST_F(KacCommands, RelayCommandChoice) {
  struct Case {
    int32_t relay, action;
    uint8_t command;
    const char* data;
  } cases[] = {{0x20, 5, 0x15, "02 01"}, {0x10, 7, 0x15, "01 01"}, {0x01, 5, 0x02, "01 05"}, {0x30, 1, 0x02, "30 01"}};
  size_t i = 0;
  for (const auto& c : cases) {
    ch.reply(ok_reply(c.command));
    ASSERT_EQ(kacRelayAction(1, c.relay, c.action, id(), 500), 0);
    EXPECT_EQ(sent(i).frame_type, 0x01);
    EXPECT_EQ(sent(i).command, c.command) << c.relay;
    EXPECT_EQ(to_hex(sent(i).data), c.data) << c.relay;
    ++i;
  }
  EXPECT_NE(ch.trace().find("read 30/500"), std::string::npos);
}

TEST_F(KacCommands, InitialKinds) {
  const uint8_t agent[] = {0x11, 0x22, 0x33};
  set_agent_code(agent, 3);  // the read/write frame never carries it
  // The scripted replies have to carry frame type 0x02 as well, since these commands use the
  // read/write frame.
  ch.reply(KacReply{.frame_type = 0x02, .payload = {0x03}}.bytes());
  ASSERT_EQ(kacInitial(1, 3, 0x44, id(), 500), 0);
  ch.reply(KacReply{.frame_type = 0x02, .payload = {0x09}}.bytes());
  ASSERT_EQ(kacInitial(1, 4, 0x45, id(), 500), 0);
  ASSERT_EQ(ch.writes().size(), 2u);
  EXPECT_EQ(sent(0).frame_type, 0x02);
  EXPECT_EQ(to_hex(sent(0).agent), "00 00 00");
  EXPECT_EQ(sent(0).command, 0x03);
  EXPECT_EQ(to_hex(sent(0).data), "44");
  EXPECT_EQ(sent(1).command, 0x09);
  EXPECT_EQ(to_hex(sent(1).data), "45");
  // Kinds 3 and 4 map to commands 0x03 and 0x09. Another kind, here 5, reports success without
  // touching the channel, which the emptied trace proves.
  ch.clear_trace();
  EXPECT_EQ(kacInitial(1, 5, 0x44, id(), 500), 0);
  EXPECT_EQ(ch.trace(), "");
}

TEST_F(KacCommands, MifareVersionAndSensor) {
  const uint8_t key[6] = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA};
  ch.reply(ok_reply(0x36));
  ASSERT_EQ(kacSetMifare(1, 1, 2, 3, 4, 5, key, id(), 500), 0);
  EXPECT_EQ(to_hex(sent().data), "01 34 05 02 FF FE FD FC FB FA");

  ch.reply(ok_reply(0x36, hex_bytes("01 34 05 02")));
  int32_t p[5] = {};
  ASSERT_EQ(kacGetMifare(1, &p[0], &p[1], &p[2], &p[3], &p[4], id(), 500), 0);
  EXPECT_EQ((std::array<int32_t, 5>{p[0], p[1], p[2], p[3], p[4]}), (std::array<int32_t, 5>{1, 2, 3, 4, 5}));

  char text[30];
  ch.reply(ok_reply(0x05, {'2', 'I', 0x01, 0x05, 0x13, 0x05, 0x17}));
  ASSERT_EQ(kacGetVersion(1, text, id(), 500), 0);
  EXPECT_STREQ(text, "LOV-7000PNS V01.05 2013/05/17");
  ch.reply(ok_reply(0x05, {'2', 'X', 0x01, 0x05, 0x13, 0x05, 0x17}));
  ASSERT_EQ(kacGetVersion(1, text, id(), 500), 0);
  EXPECT_STREQ(text, "LOV-Serial V01.05 2013/05/17");
  ch.reply(ok_reply(0x05, {'2', 'X'}));
  EXPECT_EQ(kacGetVersion(1, text, id(), 500), QELTA_ERR_NO_DATA);

  ch.reply(ok_reply(0x04, {0xC8}));
  int32_t sensor = -1;
  ASSERT_EQ(kacGetSensor(1, &sensor, id(), 500), 0);
  EXPECT_EQ(sensor, 0xC8);
}

TEST_F(KacCommands, CardRecordsOnTheWire) {
  const uint8_t card[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ch.reply(ok_reply(0x05)).reply(ok_reply(0x05));
  ASSERT_EQ(kacAddCard(1, card, 5, "1234", 4, 0x01, 0x02, id(), 500), 0);
  EXPECT_EQ(sent(0).command, 0x05);
  EXPECT_EQ(to_hex(sent(0).data), "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02");
  ASSERT_EQ(kacAddCardEX(1, card, 5, "1234", 4, "AB", 2, 0x01, 0x02, id(), 500), 0);
  EXPECT_EQ(to_hex(sent(1).data),
            "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02 41 42 20 20 20 20 20 20 20 20 20 20 "
            "20 20 20 20");

  ch.reply(ok_reply(0x06)).reply(ok_reply(0x07)).reply(ok_reply(0x08));
  ASSERT_EQ(kacDelCard(1, card, 5, id(), 500), 0);
  EXPECT_EQ(to_hex(sent(2).data), "12 34 56 78 9A");
  ASSERT_EQ(kacAddZCard(1, "123456789", 9, "12", 2, 0x00, id(), 500), 0);
  EXPECT_EQ(to_hex(sent(3).data), "12 34 56 78 9F 12 FF 00");
  ASSERT_EQ(kacDelZCard(1, "123456789", 9, id(), 500), 0);
  EXPECT_EQ(sent(4).command, 0x08);
  EXPECT_EQ(to_hex(sent(4).data), "12 34 56 78 9F");

  const uint8_t long_card[14] = {};
  EXPECT_EQ(kacAddCardEX(1, long_card, 14, "", 0, "", 0, 0, 0, id(), 500), QELTA_ERR_CARD_PIN_LENGTH);
  EXPECT_EQ(kacAddCard(1, card, 5, "12345678901234567", 17, 0, 0, id(), 500),
            QELTA_ERR_CARD_PIN_LENGTH);  // 5 + ':' + 9 PIN bytes
  EXPECT_EQ(ch.writes().size(), 5u);
}

TEST_F(KacCommands, VisitorSlotsAndTheCardCount) {
  ch.reply(ok_reply(0x10)).reply(ok_reply(0x10)).reply(ok_reply(0x10));
  ASSERT_EQ(kacAddVisitorCard(1, "V1", 0, 0, "20130517", "0830", "20130518", "1700", 0, 0, 0, 0, id(), 500), 0);
  EXPECT_EQ(to_hex(head(sent(0).data, 4)), "20 00 00 20");
  ASSERT_EQ(kacAddVisitorCard(1, "V1", 0, 0, "20130517", "0830", "20130518", "1700", 0, 0, 3, 0, id(), 500), 0);
  EXPECT_EQ(to_hex(head(sent(1).data, 4)), "80 00 00 20");
  ASSERT_EQ(kacDelVisitorCard(1, 3, id(), 500), 0);
  Bytes cleared = {0x80, 0x00, 0x00, 0x20};
  cleared.resize(4 + 32, 0x00);
  EXPECT_EQ(sent(2).data, cleared);

  ch.clear_trace();
  ch.reply(ok_reply(0x0C)).reply(ok_reply(0x0C));
  ASSERT_EQ(kacSetCardCount(1, id(), 300, 20), 0);
  EXPECT_EQ(sent(3).command, 0x0C);
  EXPECT_EQ(to_hex(sent(3).data), "56 00 02 01 2C");
  ASSERT_EQ(kacDelAllCard(1, id(), 20), 0);
  EXPECT_EQ(to_hex(sent(4).data), "56 00 02 00 00");
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; write 18; sleep 100; read 276/1000; clear; sleep 10; write 18; sleep "
            "100; read 276/1000");
}

TEST_F(KacCommands, BulkAddAndTheRecordBuilder) {
  ch.reply(ok_reply(0x16));
  ASSERT_EQ(kacAddMultiCardEX(1, 0, nullptr, id(), 500), 0);
  EXPECT_EQ(sent().command, 0x16);
  EXPECT_EQ(to_hex(sent().data), "00");
  EXPECT_EQ(kacAddMultiCardEX(1, 16, nullptr, id(), 500), QELTA_ERR_LIMIT);
  EXPECT_EQ(kacAddMultiCardEX(1, 2, nullptr, id(), 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.writes().size(), 1u);

  uint8_t record[48];
  std::memset(record, 0xEE, sizeof record);
  int32_t length = -1;
  // Every byte past the record's length still holds the mark.
  const auto untouched_past = [&](int32_t n) {
    for (size_t i = static_cast<size_t>(n); i < sizeof record; ++i)
      if (record[i] != 0xEE) return false;
    return true;
  };
  const uint8_t card[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ASSERT_EQ(ksConstructRecordLOV(0, 0, 5, card, 4, "1234", 0, "AB", 1, 2, record, &length), 0);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(to_hex(Bytes(record, record + 16)), "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02");
  EXPECT_TRUE(untouched_past(16));
  ASSERT_EQ(ksConstructRecordLOV(0, 0, 5, card, 4, "1234", 2, "AB", 1, 2, record, &length), 0);
  EXPECT_EQ(length, 32);
  EXPECT_TRUE(untouched_past(32));
  const uint8_t long_card[33] = {};
  EXPECT_EQ(ksConstructRecordLOV(0, 0, 33, long_card, 0, "", 0, "", 0, 0, record, &length), QELTA_ERR_CARD_PIN_LENGTH);
  EXPECT_EQ(length, 0);
}

struct KacBiometricCommands : KacCommands {
  // 536 bytes is the size of a vein template. The fingerprint calls take 386 bytes from each
  // buffer, so the same pair serves both.
  Bytes t1 = Bytes(536, 0x11), t2 = Bytes(536, 0x22);
  Bytes rw_reply(uint8_t command, const Bytes& data = {}) {
    Bytes payload{command};
    payload.insert(payload.end(), data.begin(), data.end());
    return KacReply{.frame_type = 0x02, .payload = payload}.bytes();
  }
};

TEST_F(KacBiometricCommands, FingerprintAddIsOneLongReadWriteFrame) {
  const uint8_t agent[] = {0x11, 0x22, 0x33};
  set_agent_code(agent, 3);
  const uint8_t card[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ch.reply(rw_reply(0x1F));
  ASSERT_EQ(kacAddCardFingerPrint(1, card, 5, "1234", 4, 1, 2, t1.data(), t2.data(), id(), 500), 0);
  const Bytes& frame = ch.writes()[0];
  EXPECT_EQ(frame.size(), 807u + 15);
  EXPECT_EQ(to_hex(Bytes(frame.begin(), frame.begin() + 12)), "19 00 01 00 00 00 02 D4 00 28 03 1F");
  const Sent s = sent();
  EXPECT_EQ(s.data[0], 1);
  EXPECT_EQ(to_hex(slice(s.data, 1, 19)), "12 34 56 78 9A 3A 12 34 FF FF FF FF FF FF 01 02 00 00");
  EXPECT_EQ(slice(s.data, 19, 35), Bytes(16, 0x20));
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 822; sleep 100; read 1024/500");

  uint8_t validity[2] = {0x13, 0x12};
  ch.reply(rw_reply(0x1F));
  ASSERT_EQ(kacAddCardFingerPrintVaildEx(1, reinterpret_cast<char*>(const_cast<uint8_t*>(card)), 5,
                                         const_cast<char*>("1234"), 4, const_cast<char*>("AB"), 2, 1, 2, t1.data(),
                                         t2.data(), reinterpret_cast<void*>(uintptr_t{ch.id()}), 500, validity),
            0);
  EXPECT_EQ(to_hex(slice(sent(1).data, 11, 22)), "FF FF 13 12 01 02 00 00 41 42 20");
}

TEST_F(KacBiometricCommands, InsertFollowsTheProtocolValue) {
  ASSERT_EQ(qeltaSetProtocol(id(), 2), 0);
  // Protocol 2 changes the outer bytes in both directions, so the scripted reply needs 0x59 and
  // 0x07 too.
  ch.reply(KacReply{.start = 0x59, .frame_type = 0x02, .payload = {0x29}, .end = 0x07}.bytes());
  const Bytes one(1112, 0x00);
  ASSERT_EQ(kacVenaInsertMultiUserOne(1, id(), 0, 0, 1, one.data(), 0, 500), 0);
  EXPECT_EQ(ch.writes()[0].front(), 0x59);
  EXPECT_EQ(ch.writes()[0].back(), 0x07);
  ch.reply(KacReply{.frame_type = 0x02, .payload = {0x29}}.bytes());  // ends with 0x03
  EXPECT_EQ(kacVenaInsertMultiUserOne(1, id(), 0, 0, 1, one.data(), 0, 500), QELTA_ERR_END_BYTE);
  qeltaSetProtocol(id(), 0);  // the value outlives the slot's channel
}

TEST_F(KacBiometricCommands, RefusalsSendNothing) {
  const uint8_t card[14] = {};
  EXPECT_EQ(kacAddVenaEx(1, card, 10, "123456", 6, "", 0, 0, 0, t1.data(), t2.data(), id(), 500),
            QELTA_ERR_CARD_PIN_LENGTH);
  EXPECT_EQ(kacAddVenaEx(1, card, 10, "12", 2, "ABCDEFGHIJKLMNOPQ", 17, 0, 0, t1.data(), t2.data(), id(), 500),
            QELTA_ERR_NAME_LENGTH);
  EXPECT_EQ(kacAddVenaExOne(1, card, 14, "", 0, "", 0, 0, 0, 1, t1.data(), id(), 500), QELTA_ERR_CARD_PIN_LENGTH);
  // The long form states at most 65535 bytes: 81 fingerprint, 59 vein, 114 one-template users.
  EXPECT_EQ(kacFingerPrinterInsertMultiUser(1, id(), 0, 0, 82, nullptr, 0, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacVenaInsertMultiUser(1, id(), 0, 0, 60, nullptr, 0, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacVenaInsertMultiUserOne(1, id(), 0, 0, 115, nullptr, 0, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacFingerPrinterInsertMultiUser(1, id(), 0, 0, 1, nullptr, 0, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacFingerPrinterUpdateMasterFP(1, id(), t1.data(), nullptr, 0, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(ch.trace(), "");
}

TEST_F(KacBiometricCommands, InsertSizesAndTheLargestRequest) {
  ch.reply(rw_reply(0x29)).reply(rw_reply(0x1F)).reply(rw_reply(0x1F));
  const Bytes one(1112, 0x00);
  ASSERT_EQ(kacVenaInsertMultiUserOne(1, id(), 0, 0, 1, one.data(), 0, 500), 0);
  EXPECT_EQ(sent(0).command, 0x29);
  // One count byte and 571 for the user: the 34-byte record, one 536-byte template and one byte
  // more.
  EXPECT_EQ(sent(0).data.size(), 572u);
  // A negative count is treated as zero: the buffer is not needed and a lone 00 is sent.
  ASSERT_EQ(kacVenaInsertMultiUser(1, id(), 0, 0, -4, nullptr, 0, 500), 0);
  EXPECT_EQ(to_hex(sent(1).data), "00");
  const Bytes many(59 * 1112, 0x00);
  ASSERT_EQ(kacVenaInsertMultiUser(1, id(), 0, 0, 59, many.data(), 0, 500), 0);
  // Each user occupies 1112 bytes in the caller's buffer but 1106 on the wire, so the two strides
  // must not be mixed up.
  EXPECT_EQ(sent(2).data.size(), 1u + 59 * 1106);
  EXPECT_TRUE(sent(2).long_form);
}

TEST_F(KacBiometricCommands, QueriesAndMasterFingerprints) {
  // A fingerprint query reply reaches offset 818: 33 data bytes, then both templates.
  Bytes data(33, 0xAA);
  data.insert(data.end(), 386, 0x01);
  data.insert(data.end(), 386, 0x02);
  ch.reply(rw_reply(0x20, data));
  std::array<uint8_t, 386> q1{}, q2{};
  int32_t count = 0;
  const uint8_t key[] = {0x12, 0x34};
  ASSERT_EQ(kacFingerPrinterQueryUser(1, id(), 2, key, q1.data(), q2.data(), &count, 0, 500), 0);
  EXPECT_EQ(count, 806);
  EXPECT_EQ(Bytes(q1.begin(), q1.end()), Bytes(386, 0x01));
  EXPECT_EQ(Bytes(q2.begin(), q2.end()), Bytes(386, 0x02));
  EXPECT_EQ(sent(0).command, 0x20);
  EXPECT_EQ(to_hex(sent(0).data), "12 34");

  ch.reply(rw_reply(0x20, Bytes(100, 0)));  // too short for the templates
  count = 0;
  EXPECT_EQ(kacFingerPrinterQueryUser(1, id(), 2, key, q1.data(), q2.data(), &count, 0, 500), QELTA_ERR_NO_DATA);
  EXPECT_EQ(count, 0);

  ch.reply(rw_reply(0x23));  // 14 bytes: no master fingerprints
  EXPECT_EQ(kacFingerPrinterQueryMasterFP(1, id(), q1.data(), q2.data(), 0, 500), QELTA_ERR_ZERO_TRANSFER);
  EXPECT_EQ(to_hex(sent(2).data), "01");

  ch.reply(rw_reply(0x23));
  ASSERT_EQ(kacFingerPrinterUpdateMasterFP(1, id(), q2.data(), q1.data(), 0, 500), 0);
  EXPECT_EQ(sent(3).data.size(), 773u);
  EXPECT_EQ(sent(3).data[0], 0x02);
  ch.reply(rw_reply(0x23));
  ASSERT_EQ(kacFingerPrinterDeleteFP(1, id(), 0, 500), 0);
  EXPECT_EQ(to_hex(sent(4).data), "03");
}

}  // namespace
}  // namespace qelta::kac
