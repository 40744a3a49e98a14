// The card operations, secured ones and card polling against scripted card readers: the
// payloads each step sends, the capacities it asks for, where a failing step stops, and the
// refusals that send nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlm/rfsim/des.h"
#include "dlm_replies.h"
#include "dlm_rfsim_replies.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::dlm::rfsim {
namespace {

using test::Bytes;
using test::card_answer;
using test::hex_bytes;
using test::rfsim_reply;
using test::ScriptedChannel;
using test::to_hex;

const Bytes kSelectPayload = hex_bytes("A2 33 00 A4 04 00 10 D1 56 00 01 01 80 03 80 00 00 00 01 00 00 10 01");
const Bytes kDefaultCardKey = hex_bytes("5C 0E 8B 37 D1 A2 69 4F F0 36 7A CE 1B 9D 25 48");
const Bytes kKek = hex_bytes("3A 7C 19 E2 5B 40 D6 8F 0E 91 C4 57 2B A8 F3 16");

// The payload of a written request frame: bytes 3 .. P + 2.
Bytes payload(const Bytes& frame) { return Bytes(frame.begin() + 3, frame.end() - 2); }

std::vector<std::string> reads(ScriptedChannel& ch) {
  std::vector<std::string> out;
  for (const std::string& t : ch.script().trace)
    if (t.rfind("read ", 0) == 0) out.push_back(t);
  return out;
}

int32_t id(const ScriptedChannel& ch) { return static_cast<int32_t>(ch.id()); }

Bytes retail(const Bytes& key, const Bytes& iv, const Bytes& data) {
  Bytes mac(4);
  EXPECT_TRUE(retail_mac(key.data(), iv.data(), data.data(), data.size(), mac.data()));
  return mac;
}

TEST(RfsimCard, PlainReadAndWriteSequences) {
  ScriptedChannel ch;
  const Bytes file = card_answer(Bytes(93, 0x31));
  ch.reply(card_answer({0x04})).reply(card_answer()).reply(file);
  Bytes reply(121, 0xEE);
  int32_t length = -1;
  ASSERT_EQ(dlmRFSIMReadCard(id(ch), 1, 0, reply.data(), &length, 5), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 3u);
  EXPECT_EQ(to_hex(payload(ch.writes()[0])), "A2 31 00 05");  // the wait value is the time-out
  EXPECT_EQ(payload(ch.writes()[1]), kSelectPayload);
  EXPECT_EQ(to_hex(payload(ch.writes()[2])), "A2 33 00 B0 9A 00 00");
  EXPECT_EQ(reads(ch), (std::vector<std::string>{"read 40/10", "read 80/10", "read 120/10"}));
  EXPECT_EQ(length, static_cast<int32_t>(file.size()));
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + length), file);

  ScriptedChannel w;
  w.reply(card_answer()).reply(card_answer()).reply(card_answer());
  const Bytes data = {0x0A, 0x0B, 0x0C};
  ASSERT_EQ(dlmRFSIMWriteCard(id(w), 1, data.data(), 3, reply.data(), &length, 500), QELTA_OK);
  EXPECT_EQ(to_hex(payload(w.writes()[2])), "A2 33 00 D6 9A 19 03 0A 0B 0C");

  ScriptedChannel gd;
  gd.reply(card_answer()).reply(card_answer()).reply(card_answer(Bytes(10, 0x42)));
  ASSERT_EQ(dlmRFSIMReadCardGD(id(gd), 1, 0, reply.data(), &length, 500), QELTA_OK);
  EXPECT_EQ(to_hex(payload(gd.writes()[1])).substr(54), "09 00 00 00 00");
  EXPECT_EQ(to_hex(payload(gd.writes()[2])), "A2 33 00 B0 95 0A 0A");
  EXPECT_EQ(reads(gd).back(), "read 40/500");

  ScriptedChannel off;
  off.reply(card_answer());
  ASSERT_EQ(dlmRFSIMDisConnect(id(off), 1, reply.data(), &length, 0x1234, 500), QELTA_OK);
  EXPECT_EQ(to_hex(payload(off.writes()[0])), "A2 32 12 34");

  ScriptedChannel quiet;
  const Bytes big(249, 0x00);
  EXPECT_EQ(dlmRFSIMWriteCard(id(quiet), 1, big.data(), 249, reply.data(), &length, 500), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_TRUE(quiet.writes().empty());
}

TEST(RfsimCard, AFailingStepEndsTheOperationWithItsReply) {
  ScriptedChannel ch;
  const Bytes refused = rfsim_reply(0x06, {0x6A, 0x82});
  ch.reply(card_answer({0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07})).reply(refused);
  Bytes reply(121, 0xEE);
  int32_t length = 0;
  EXPECT_EQ(dlmRFSIMReadCard(id(ch), 1, 0, reply.data(), &length, 500), QELTA_ERR_STATUS_3);
  EXPECT_EQ(ch.writes().size(), 2u);
  EXPECT_EQ(length, static_cast<int32_t>(refused.size()));
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + length), refused);
  // The connect reply was longer: the step before cleared it, so nothing of it is left.
  EXPECT_EQ(reply[length + 1], 0x00);
  EXPECT_EQ(reply[14], 0x00);
  EXPECT_EQ(reply[18], 0xEE);
}

TEST(RfsimCard, SecuredReadAndWritesCarryMacsChainedToTheChallenge) {
  ScriptedChannel ch;
  const Bytes challenge = {0xC1, 0xC2, 0xC3, 0xC4};
  ch.reply(card_answer()).reply(card_answer()).reply(card_answer(challenge)).reply(card_answer());
  Bytes reply(121, 0);
  int32_t length = 0;
  const Bytes data = {0x01, 0x02, 0x03};
  ASSERT_EQ(dlmRFSIMWriteCardSecurity(id(ch), 1, data.data(), 0x19, 3, reply.data(), &length, 500), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 4u);
  EXPECT_EQ(to_hex(payload(ch.writes()[2])), "A2 33 00 84 00 00 04");
  const Bytes sent = payload(ch.writes()[3]);
  ASSERT_EQ(sent.size(), 14u);
  const Bytes command(sent.begin() + 2, sent.begin() + 10);
  EXPECT_EQ(to_hex(command), "04 D6 9A 19 07 01 02 03");
  Bytes iv = challenge;
  iv.resize(8, 0x00);
  EXPECT_EQ(Bytes(sent.begin() + 10, sent.end()), retail(kDefaultCardKey, iv, command));

  // The same write again under a fresh challenge: another MAC.
  ScriptedChannel again;
  again.reply(card_answer()).reply(card_answer()).reply(card_answer({0x0D, 0x0E, 0x0F, 0x10})).reply(card_answer());
  ASSERT_EQ(dlmRFSIMWriteCardSecurity(id(again), 1, data.data(), 0x19, 3, reply.data(), &length, 500), QELTA_OK);
  EXPECT_NE(payload(again.writes()[3]), sent);

  // The secured read: header 04 B0 9A 00 04, the MAC, Le 5D; 12 bytes.
  ScriptedChannel read;
  read.reply(card_answer()).reply(card_answer()).reply(card_answer(challenge)).reply(card_answer());
  ASSERT_EQ(dlmRFSIMReadCardSecurity(id(read), 1, kDefaultCardKey.data(), reply.data(), &length, 500), QELTA_OK);
  const Bytes secured = payload(read.writes()[3]);
  ASSERT_EQ(secured.size(), 12u);
  EXPECT_EQ(to_hex(Bytes(secured.begin(), secured.begin() + 7)), "A2 33 04 B0 9A 00 04");
  EXPECT_EQ(Bytes(secured.begin() + 7, secured.begin() + 11), retail(kDefaultCardKey, iv, hex_bytes("04 B0 9A 00 04")));
  EXPECT_EQ(secured[11], 0x5D);
}

TEST(RfsimCard, CardNumberUnderACryptogramKey) {
  // The caller's key enciphered under the key-encryption key.
  const Bytes key = hex_bytes("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
  Bytes cryptogram(24);
  ASSERT_TRUE(triple_des_ecb(kKek.data(), key.data(), 16, cryptogram.data(), Direction::Encipher));
  ScriptedChannel ch;
  const Bytes challenge = {0x01, 0x02, 0x03, 0x04};
  ch.reply(card_answer()).reply(card_answer(challenge)).reply(card_answer());
  Bytes reply(121, 0);
  int32_t length = 0;
  const Bytes number = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  ASSERT_EQ(
      dlmRFSIMWriteCardNumberSecurity(id(ch), 1, cryptogram.data(), number.data(), 8, 12, reply.data(), &length, 500),
      QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 3u);  // no connect: the card is active already
  const Bytes sent = payload(ch.writes()[2]);
  ASSERT_EQ(sent.size(), 8u + 11u);
  const Bytes command(sent.begin() + 2, sent.end() - 4);
  EXPECT_EQ(to_hex(Bytes(command.begin(), command.begin() + 5)), "04 D6 9A 18 0C");
  Bytes iv = challenge;
  iv.resize(8, 0x00);
  EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), retail(key, iv, command));

  ScriptedChannel quiet;
  EXPECT_EQ(dlmRFSIMWriteCardNumberSecurity(id(quiet), 1, cryptogram.data(), number.data(), 8, 10, reply.data(),
                                            &length, 500),
            QELTA_ERR_RANGE);
  const Bytes big(243, 0x00);
  EXPECT_EQ(
      dlmRFSIMWriteCardNumberSecurity(id(quiet), 1, cryptogram.data(), big.data(), 243, 9, reply.data(), &length, 500),
      QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(dlmRFSIMWriteCardSecurity(id(quiet), 1, big.data(), 0, 243, reply.data(), &length, 500),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_TRUE(quiet.writes().empty());
}

TEST(RfsimCard, KeyLoadingPayloads) {
  ScriptedChannel ch;
  const Bytes challenge = {0xA0, 0xA1, 0xA2, 0xA3};
  ch.reply(card_answer()).reply(card_answer()).reply(card_answer(challenge)).reply(card_answer());
  Bytes reply(121, 0);
  int32_t length = 0;
  ASSERT_EQ(dlmRFSIMWriteKeyDefault(id(ch), 1, reply.data(), &length, 500), QELTA_OK);
  const Bytes sent = payload(ch.writes()[3]);
  ASSERT_EQ(sent.size(), 35u);
  EXPECT_EQ(to_hex(Bytes(sent.begin(), sent.begin() + 7)), "A2 33 84 D4 00 00 1C");
  // The card's view: the session key from the transport key and the challenge deciphers the
  // record, and MAC algorithm 1 under it covers the 29 command bytes.
  const Bytes transport = hex_bytes("40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F");
  Bytes session(8), record(24), mac(4);
  ASSERT_TRUE(short_session_key(transport.data(), challenge.data(), session.data()));
  for (size_t at = 0; at < 24; at += 8)
    ASSERT_TRUE(des_block(session.data(), sent.data() + 7 + at, record.data() + at, Direction::Decipher));
  EXPECT_EQ(to_hex(Bytes(record.begin(), record.begin() + 4)), "13 02 01 82");
  EXPECT_EQ(Bytes(record.begin() + 4, record.begin() + 20), kDefaultCardKey);
  EXPECT_EQ(to_hex(Bytes(record.begin() + 20, record.end())), "80 00 00 00");
  const uint8_t zero[8] = {};
  ASSERT_TRUE(mac_algorithm1(session.data(), zero, sent.data() + 2, 29, mac.data()));
  EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), mac);

  ScriptedChannel nm;
  nm.reply(card_answer()).reply(card_answer(challenge)).reply(card_answer());
  const Bytes new_key(16, 0x99);
  ASSERT_EQ(dlmRFSIMWriteKeyNM(id(nm), 1, transport.data(), new_key.data(), 2, reply.data(), &length, 500), QELTA_OK);
  EXPECT_EQ(to_hex(payload(nm.writes()[0])).substr(57), "41 44 46 32");  // the NM application
  EXPECT_EQ(payload(nm.writes()[2]).size(), 35u);

  ScriptedChannel quiet;
  EXPECT_EQ(dlmRFSIMWriteKeyNM(id(quiet), 1, transport.data(), new_key.data(), 4, reply.data(), &length, 500),
            QELTA_ERR_RANGE);
  EXPECT_TRUE(quiet.writes().empty());
}

TEST(RfsimCard, NmCardNumberTexts) {
  const Bytes key(16, 0x21);
  struct Case {
    const char* text;
    int32_t length;
    int32_t selector;
    int32_t status;
    std::string number;  // the 6 bytes sent, or "" when nothing is sent
  };
  const Case cases[] = {
      {"A1B2", 4, 1, QELTA_OK, "A1 B2 FF FF FF FF"},
      {"0123456789abcdef0123", 20, 3, QELTA_OK, "01 23 45 67 89 AB"},
      {"A1B2", 20, 2, QELTA_OK, "A1 B2 FF FF FF FF"},  // the text ends at its NUL
      {"A1B2", -3, 1, QELTA_OK, "FF FF FF FF FF FF"},
      {"12G4", 4, 1, QELTA_ERR_RANGE, ""},
      {"1234", 4, 0, QELTA_ERR_RANGE, ""},
      {"1234", 4, 4, QELTA_ERR_RANGE, ""},
  };
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply(card_answer()).reply(card_answer({1, 2, 3, 4})).reply(card_answer());
    Bytes reply(121, 0);
    int32_t length = 0;
    EXPECT_EQ(
        dlmRFSIMWriteCardNumberNM(id(ch), 1, key.data(), c.text, c.length, c.selector, reply.data(), &length, 500),
        c.status)
        << c.text;
    if (c.number.empty()) {
      EXPECT_TRUE(ch.writes().empty()) << c.text;
      continue;
    }
    ASSERT_EQ(ch.writes().size(), 3u);
    const Bytes sent = payload(ch.writes()[2]);
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[4], 0x95 + c.selector);
    EXPECT_EQ(to_hex(Bytes(sent.begin() + 7, sent.begin() + 13)), c.number) << c.text;
  }
}

TEST(RfsimCard, AChallengeReplyTooShortIsRefused) {
  ScriptedChannel ch;
  ch.reply(card_answer()).reply(card_answer()).reply(rfsim_reply(0x00, {0x90, 0x00}));
  Bytes reply(121, 0);
  int32_t length = 0;
  EXPECT_EQ(dlmRFSIMReadCardSecurity(id(ch), 1, kDefaultCardKey.data(), reply.data(), &length, 500), QELTA_ERR_NO_DATA);
  EXPECT_EQ(ch.writes().size(), 3u);
}

TEST(RfsimCard, ReaderSettings) {
  ScriptedChannel ch;
  ch.reply(test::dlm_reply(0x00));
  EXPECT_EQ(dlmSetRFSIMMode(id(ch), 3, 0x102, 500), QELTA_OK);
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 9)), "24 00 03 00 01 FD 02 3F 02");

  // The block travels deciphered under the key-encryption key.
  const Bytes plain = hex_bytes(
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
      "1E 1F");
  Bytes block(40);
  ASSERT_TRUE(triple_des_ecb(kKek.data(), plain.data(), 32, block.data(), Direction::Encipher));
  ScriptedChannel p;
  p.reply(test::dlm_reply(0x00));
  EXPECT_EQ(dlmSetRFSIMParameter(id(p), 3, 0x07, block.data(), 500), QELTA_OK);
  const Bytes& sent = p.writes()[0];
  ASSERT_EQ(sent.size(), 33u + 11u);
  EXPECT_EQ(sent[6], 34);
  EXPECT_EQ(sent[7], 0x41);
  EXPECT_EQ(sent[8], 0x07);
  EXPECT_EQ(Bytes(sent.begin() + 9, sent.begin() + 41), plain);
  EXPECT_EQ(p.trace().substr(p.trace().rfind("read")), "read 30/500");

  // Another key-encryption key set, and back to the default.
  const Bytes other(16, 0x5B);
  ASSERT_EQ(qeltaSetRFSIMKeys(other.data(), nullptr, nullptr), QELTA_OK);
  ScriptedChannel q;
  q.reply(test::dlm_reply(0x00));
  EXPECT_EQ(dlmSetRFSIMParameter(id(q), 3, 0x07, block.data(), 500), QELTA_OK);
  EXPECT_NE(Bytes(q.writes()[0].begin() + 9, q.writes()[0].begin() + 41), plain);
  ASSERT_EQ(qeltaSetRFSIMKeys(kKek.data(), nullptr, nullptr), QELTA_OK);
}

struct PollResult {
  int32_t status;
  int32_t count;
  DlmPollRecord record;
};

PollResult poll(ScriptedChannel& ch, int32_t mode, uint32_t timeout_ms = 500) {
  PollResult r{};
  r.count = -1;
  std::memset(&r.record, 0x7E, sizeof r.record);
  r.status = dlmPolling(id(ch), 0x11F, 0, &r.record, &r.count, mode, timeout_ms);
  return r;
}

TEST(RfsimPolling, ModesChooseTheOperationAndTheField) {
  ScriptedChannel ch;
  ch.reply(card_answer({0x04, 0x39, 0x30, 0x00, 0x00, 0x08}));
  PollResult r = poll(ch, 7);
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.count, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.record.card), "0000012345");
  EXPECT_STREQ(r.record.key, "0000");
  EXPECT_STREQ(r.record.address, "001F");
  EXPECT_STREQ(r.record.time, "2024/03/09 14:05:07");
  EXPECT_EQ(to_hex(payload(ch.writes()[0])), "A2 31 01 F4");  // wait value 500

  Bytes file(93);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
  ScriptedChannel plain;
  plain.reply(card_answer()).reply(card_answer()).reply(card_answer(file));
  r = poll(plain, 8);
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(to_hex(Bytes(r.record.card, r.record.card + 9)), "14 15 16 17 18 19 1A 1B 00");

  ScriptedChannel wide;
  wide.reply(card_answer()).reply(card_answer()).reply(card_answer(file));
  r = poll(wide, 11);
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.record.card[0], 24);
  EXPECT_EQ(r.record.card[19], 43);

  ScriptedChannel second;
  second.reply(card_answer()).reply(card_answer()).reply(card_answer(Bytes(10, 0x66)));
  r = poll(second, 10);
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(Bytes(r.record.card, r.record.card + 20),
            Bytes({0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A short file: what the reply does not carry stays zero.
  ScriptedChannel shorter;
  shorter.reply(card_answer()).reply(card_answer()).reply(card_answer(Bytes(22, 0x55)));
  r = poll(shorter, 8);
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(to_hex(Bytes(r.record.card, r.record.card + 8)), "55 55 90 00 00 00 00 00");

  ScriptedChannel secured;
  secured.reply(card_answer()).reply(card_answer()).reply(card_answer({9, 9, 9, 9})).reply(card_answer(file));
  r = poll(secured, 12);
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(secured.writes().size(), 4u);
  EXPECT_EQ(r.record.card[0], 24);
}

TEST(RfsimPolling, RefusalsLeaveTheRecordAlone) {
  ScriptedChannel none;
  PollResult r = poll(none, 13);
  EXPECT_EQ(r.status, QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(r.count, -1);
  EXPECT_TRUE(none.writes().empty());

  ScriptedChannel no_card;
  no_card.reply(rfsim_reply(0x00, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x01));
  r = poll(no_card, 7);
  EXPECT_EQ(r.status, QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(r.record.card[0], 0x7E);

  ScriptedChannel short_answer;
  short_answer.reply(rfsim_reply(0x00, {0x01, 0x02, 0x03, 0x04, 0x05}));  // Q = 7
  EXPECT_EQ(poll(short_answer, 7).status, QELTA_ERR_NO_RECORDS);

  ScriptedChannel failing;
  failing.reply(rfsim_reply(0x07));
  r = poll(failing, 7);
  EXPECT_EQ(r.status, QELTA_ERR_STATUS_4);
  EXPECT_EQ(r.count, -1);
}

TEST(RfsimPolling, LowModesPollTheDlmReader) {
  for (const int32_t mode : {6, 0, -1}) {
    ScriptedChannel ch;
    ch.reply(test::dlm_reply(0x00, {0x00, 0x00, 0x00, 0x00, 0x00}, 0));
    const PollResult r = poll(ch, mode);
    EXPECT_EQ(r.status, QELTA_OK) << mode;
    EXPECT_EQ(r.count, 0) << mode;
    ASSERT_EQ(ch.writes().size(), 1u);
    EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 5)), "24 00 1F 00 10");
  }
}

}  // namespace
}  // namespace qelta::dlm::rfsim

namespace qelta::dlm::rfsim {
namespace {

void QELTA_CALL keep_written(void* context, int32_t, int32_t direction, const uint8_t* bytes, int32_t count, uint64_t) {
  if (direction == QELTA_TRACE_WRITTEN) static_cast<std::vector<Bytes>*>(context)->emplace_back(bytes, bytes + count);
}

TEST(RfsimSecrets, KeyRecordsAndParameterBlocksNeverShowInTheTrace) {
  std::vector<Bytes> traced;
  ASSERT_EQ(qeltaSetTrace(keep_written, &traced), QELTA_OK);
  ScriptedChannel ch;
  ch.reply(card_answer()).reply(card_answer()).reply(card_answer({1, 2, 3, 4})).reply(card_answer());
  Bytes reply(121, 0);
  int32_t length = 0;
  EXPECT_EQ(dlmRFSIMWriteKeyDefault(id(ch), 1, reply.data(), &length, 500), QELTA_OK);
  ScriptedChannel p;
  p.reply(test::dlm_reply(0x00));
  const Bytes block(32, 0x00);
  EXPECT_EQ(dlmSetRFSIMParameter(id(p), 1, 5, block.data(), 500), QELTA_OK);
  qeltaSetTrace(nullptr, nullptr);

  ASSERT_EQ(traced.size(), 5u);
  // The WRITE KEY frame: its 24 enciphered bytes and the XOR byte over them masked, the headers,
  // the MAC and the end byte as sent.
  const Bytes& key_frame = traced[3];
  const Bytes& wire = ch.writes()[3];
  ASSERT_EQ(key_frame.size(), wire.size());
  EXPECT_EQ(Bytes(key_frame.begin(), key_frame.begin() + 10), Bytes(wire.begin(), wire.begin() + 10));
  EXPECT_EQ(Bytes(key_frame.begin() + 10, key_frame.begin() + 34), Bytes(24, QELTA_TRACE_MASK_BYTE));
  EXPECT_NE(Bytes(wire.begin() + 10, wire.begin() + 34), Bytes(24, QELTA_TRACE_MASK_BYTE));
  EXPECT_EQ(Bytes(key_frame.begin() + 34, key_frame.end() - 2), Bytes(wire.begin() + 34, wire.end() - 2));
  EXPECT_EQ(key_frame[key_frame.size() - 2], QELTA_TRACE_MASK_BYTE);
  EXPECT_NE(wire[wire.size() - 2], QELTA_TRACE_MASK_BYTE);
  EXPECT_EQ(key_frame.back(), 0x03);
  // The other card frames go to the trace as they are.
  EXPECT_EQ(traced[2], ch.writes()[2]);
  // The parameter block: the mode byte shows, the 32 deciphered bytes and the CRC over them do
  // not; the end of text before the CRC does.
  const Bytes& parameter = traced[4];
  EXPECT_EQ(parameter[8], 5);
  EXPECT_EQ(Bytes(parameter.begin() + 9, parameter.begin() + 41), Bytes(32, QELTA_TRACE_MASK_BYTE));
  EXPECT_EQ(to_hex(Bytes(parameter.end() - 3, parameter.end())), "03 2A 2A");
  EXPECT_NE(Bytes(p.writes()[0].begin() + 9, p.writes()[0].begin() + 41), Bytes(32, QELTA_TRACE_MASK_BYTE));
}

TEST(RfsimSecrets, MissingPointersAreRefusedBeforeAnythingIsSent) {
  ScriptedChannel ch;
  Bytes reply(121, 0);
  int32_t length = 0;
  const Bytes key(16, 0x01);
  DlmPollRecord record;
  const int32_t c = id(ch);
  struct Case {
    const char* what;
    int32_t status;
    int32_t expected;
  };
  const Case cases[] = {
      {"transport, no reply", dlmRFSIMHWWriteCommand(c, 1, 0, key.data(), 2, nullptr, &length, 100),
       QELTA_ERR_MISSING_OUTPUT},
      {"transport, no payload", dlmRFSIMHWWriteCommand(c, 1, 0, nullptr, 2, reply.data(), &length, 100),
       QELTA_ERR_DATA_TOO_LONG},
      {"connect, no length", dlmRFSIMConnect(c, 1, 0, reply.data(), nullptr, 500, 100), QELTA_ERR_MISSING_OUTPUT},
      {"write, no data", dlmRFSIMWriteCard(c, 1, nullptr, 3, reply.data(), &length, 100), QELTA_ERR_DATA_TOO_LONG},
      {"secured read, no key", dlmRFSIMReadCardSecurity(c, 1, nullptr, reply.data(), &length, 100),
       QELTA_ERR_DATA_TOO_LONG},
      {"key, no cryptogram", dlmRFSIMWriteKeySecurity(c, 1, key.data(), nullptr, reply.data(), &length, 100),
       QELTA_ERR_DATA_TOO_LONG},
      {"NM number, no text", dlmRFSIMWriteCardNumberNM(c, 1, key.data(), nullptr, 4, 1, reply.data(), &length, 100),
       QELTA_ERR_DATA_TOO_LONG},
      {"parameters, no block", dlmSetRFSIMParameter(c, 1, 0, nullptr, 100), QELTA_ERR_DATA_TOO_LONG},
      {"poll, no count", dlmRFSIMPolling(c, 1, 0, &record, nullptr, 7, 100), QELTA_ERR_MISSING_OUTPUT},
  };
  for (const Case& k : cases) EXPECT_EQ(k.status, k.expected) << k.what;
  EXPECT_TRUE(ch.writes().empty());
  // A null payload of length 0 is an empty one.
  ch.reply(rfsim_reply(0x00));
  EXPECT_EQ(dlmRFSIMHWWriteCommand(c, 1, 0, nullptr, 0, reply.data(), &length, 100), QELTA_OK);
}

}  // namespace
}  // namespace qelta::dlm::rfsim
