// The RF-SIM frame and its two exchanges (direct, and through a DLM reader's pass-through)
// against scripted channels on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dlm/rfsim/frame.h"
#include "dlm_replies.h"
#include "dlm_rfsim_replies.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::dlm::rfsim {
namespace {

using test::Bytes;
using test::card_answer;
using test::dlm_reply;
using test::hex_bytes;
using test::rfsim_reply;
using test::ScriptedChannel;
using test::to_hex;

struct Result {
  int32_t status;
  int32_t length;
  Bytes reply;
};

Result send(ScriptedChannel& ch, const Bytes& payload, int32_t capacity = 0, uint32_t timeout_ms = 500) {
  Bytes reply(300, 0xEE);
  int32_t length = capacity;
  const int32_t s = dlmRFSIMHWWriteCommand(static_cast<int32_t>(ch.id()), 1, 0, payload.data(),
                                           static_cast<int32_t>(payload.size()), reply.data(), &length, timeout_ms);
  return {s, length, reply};
}

Result send_im(ScriptedChannel& ch, const Bytes& payload, int32_t capacity = 0, uint32_t timeout_ms = 300) {
  Bytes reply(300, 0xEE);
  int32_t length = capacity;
  Bytes p = payload;
  const int32_t s = dlmRFSIMHWWriteCommandIM(reinterpret_cast<void*>(static_cast<uintptr_t>(ch.id())), 7, 0, p.data(),
                                             static_cast<int>(p.size()), reply.data(), &length, timeout_ms);
  return {s, length, reply};
}

TEST(RfsimFrame, RequestsCarryTheirPayloadAndXor) {
  ScriptedChannel ch;
  ch.reply(rfsim_reply(0x00, {0x04, 0x39, 0x30, 0x00, 0x00, 0x08}));
  Bytes reply(60);
  int32_t length = 0;
  ASSERT_EQ(dlmRFSIMConnect(static_cast<int32_t>(ch.id()), 1, 0, reply.data(), &length, 500, 700), QELTA_OK);
  EXPECT_EQ(to_hex(ch.writes()[0]), "02 00 04 A2 31 01 F4 66 03");
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 9; sleep 100; read 40/700");
  EXPECT_EQ(length, 13);

  uint8_t out[kWorkBuffer];
  EXPECT_EQ(build_frame(out, nullptr, 0), 5);
  EXPECT_EQ(to_hex(Bytes(out, out + 5)), "02 00 00 00 03");
  const Bytes longest(255, 0x5A);
  EXPECT_EQ(build_frame(out, longest.data(), 255), 260);
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[258], 0x5A);  // 255 bytes of 5A: an odd count XORs to 5A
  EXPECT_EQ(build_frame(out, longest.data(), 256), 0);
}

TEST(RfsimFrame, TheChecksumTestStaysInsideTheBytesReceived) {
  const Bytes good = rfsim_reply(0x00, {0x11, 0x22});
  struct Case {
    Bytes reply;
    bool matches;
  };
  Bytes extra = good;
  extra.push_back(0x00);  // a stray byte after the frame: the XOR byte is read where it stands
  Bytes claims_more = good;
  claims_more[2] = 0x20;  // Q larger than what arrived
  const Case cases[] = {{{}, false},
                        {{0x02}, false},
                        {{0x02, 0x00, 0x00, 0x00}, false},
                        {{0x02, 0x00, 0x00, 0x00, 0x03}, true},  // Q = 0: XOR of nothing
                        {good, true},
                        {Bytes(good.begin(), good.end() - 1), false},
                        {extra, false},
                        {claims_more, false}};
  for (const Case& c : cases)
    EXPECT_EQ(checksum_matches(c.reply.data(), static_cast<int32_t>(c.reply.size())), c.matches) << to_hex(c.reply);
}

TEST(RfsimFrame, StatusBytesAndReplyChecks) {
  const std::pair<uint8_t, int32_t> statuses[] = {
      {0x00, QELTA_OK},           {0x01, QELTA_ERR_NO_RECORDS}, {0x02, QELTA_OK}, {0x05, QELTA_ERR_CRC},
      {0x06, QELTA_ERR_STATUS_3}, {0x07, QELTA_ERR_STATUS_4},   {0x09, QELTA_OK}};
  for (const auto& [status, expected] : statuses) {
    ScriptedChannel ch;
    ch.reply(rfsim_reply(status, {0x90, 0x00}));
    EXPECT_EQ(send(ch, {0xA2, 0x33}).status, expected) << int{status};
  }
  ScriptedChannel ch;
  ch.reply(rfsim_reply(0x00));  // 7 bytes: the shortest reply
  EXPECT_EQ(send(ch, {0xA2, 0x33}).status, QELTA_OK);
  Bytes wrong_end = rfsim_reply(0x00);
  wrong_end.back() = 0x04;
  EXPECT_EQ(check_reply(wrong_end.data(), 7), core::Status::EndByte);
  const Bytes six = {0x02, 0x00, 0x01, 0x00, 0x00, 0x03};
  EXPECT_EQ(check_reply(six.data(), 6), core::Status::NoData);
}

TEST(RfsimTransaction, PiecesAreJoinedAndABrokenXorIsRefused) {
  ScriptedChannel ch;
  const Bytes answer = card_answer({0x01, 0x02, 0x03, 0x04});
  ch.reply_in_pieces(answer, {4});
  Result r = send(ch, {0xA2, 0x33, 0x00, 0x84, 0x00, 0x00, 0x04});
  EXPECT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.length, static_cast<int32_t>(answer.size()));
  EXPECT_EQ(Bytes(r.reply.begin(), r.reply.begin() + r.length), answer);
  EXPECT_EQ(ch.trace(), "clear; sleep 10; write 12; sleep 100; read 276/500; sleep 100; read 272/500");

  // The XOR byte never matches: five re-reads, then 1106 with the length reported.
  Bytes damaged = answer;
  damaged[damaged.size() - 2] ^= 0x01;
  ScriptedChannel bad;
  bad.reply(damaged).nothing().nothing().nothing().nothing().nothing().nothing();
  r = send(bad, {0xA2, 0x33}, 100, 5);
  EXPECT_EQ(r.status, QELTA_ERR_STATUS_2);
  EXPECT_EQ(r.length, static_cast<int32_t>(damaged.size()));
  EXPECT_NE(bad.trace().find("read 100/10"), std::string::npos);  // a 5 ms time-out reads 10 ms
  EXPECT_EQ(std::count(bad.clock().sleeps().begin(), bad.clock().sleeps().end(), 100u), 6);

  // One byte, or nothing, is judged without reading outside what arrived.
  for (const Bytes& tiny : {Bytes{0x02}, Bytes{}}) {
    ScriptedChannel few;
    few.reply(tiny);
    EXPECT_EQ(send(few, {0xA2, 0x33}, 1).status, QELTA_ERR_STATUS_2);
  }
}

TEST(RfsimTransaction, FailuresOfTheChannelAndLongPayloads) {
  ScriptedChannel ch;
  ch.fail(core::Status::Timeout);
  Result r = send(ch, {0xA2, 0x33}, 50);
  EXPECT_EQ(r.status, QELTA_ERR_TIMEOUT);
  EXPECT_EQ(r.length, 50);

  ScriptedChannel quiet;
  EXPECT_EQ(send(quiet, Bytes(256, 0x00)).status, QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(send_im(quiet, Bytes(250, 0x00)).status, QELTA_ERR_DATA_TOO_LONG);
  EXPECT_TRUE(quiet.writes().empty());
  EXPECT_EQ(quiet.trace(), "");
}

TEST(RfsimTransaction, ThroughTheReadersPassThrough) {
  ScriptedChannel ch;
  const Bytes answer = card_answer({0xAB, 0xCD});
  ch.reply(dlm_reply(0x00)).reply(dlm_reply(0x00, answer));
  Result r = send_im(ch, {0xA2, 0x32, 0x00, 0x01}, 60);
  EXPECT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.length, static_cast<int32_t>(answer.size()));
  EXPECT_EQ(Bytes(r.reply.begin(), r.reply.begin() + r.length), answer);
  ASSERT_EQ(ch.writes().size(), 2u);
  // A write of command 3A to reader 7 carrying the frame, then a read of command 3A.
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin(), ch.writes()[0].begin() + 8)), "24 00 07 00 01 F5 0A 3A");
  EXPECT_EQ(to_hex(Bytes(ch.writes()[0].begin() + 8, ch.writes()[0].begin() + 17)), "02 00 04 A2 32 00 01 91 03");
  EXPECT_EQ(to_hex(Bytes(ch.writes()[1].begin(), ch.writes()[1].begin() + 8)), "24 01 07 00 00 FE 01 3A");
  EXPECT_EQ(ch.trace(),
            "clear; sleep 10; clear; sleep 10; write 20; sleep 100; read 60/300; sleep 300; "
            "clear; sleep 10; write 11; sleep 100; read 276/300");

  // The card's answer with a wrong XOR byte: 1106.
  Bytes damaged = answer;
  damaged[damaged.size() - 2] ^= 0x40;
  ScriptedChannel bad;
  bad.reply(dlm_reply(0x00)).reply(dlm_reply(0x00, damaged));
  EXPECT_EQ(send_im(bad, {0xA2, 0x33}).status, QELTA_ERR_STATUS_2);

  // An answer longer than the caller's capacity is cut there, and so is refused.
  ScriptedChannel small;
  small.reply(dlm_reply(0x00)).reply(dlm_reply(0x00, card_answer(Bytes(10, 0x77))));
  r = send_im(small, {0xA2, 0x33}, 15);  // room for the reader's 13-byte write reply
  EXPECT_EQ(r.status, QELTA_ERR_STATUS_2);
  EXPECT_EQ(r.length, 15);
  EXPECT_EQ(r.reply[15], 0xEE);

  // The reader's own failure is passed on.
  ScriptedChannel refused;
  refused.reply(dlm_reply(0x03));
  EXPECT_EQ(send_im(refused, {0xA2, 0x33}).status, QELTA_ERR_STATUS_3);
  EXPECT_EQ(refused.writes().size(), 1u);
}

TEST(RfsimTransaction, TemplatesConvertOnce) {
  EXPECT_EQ(to_hex(Bytes(apdu(Apdu::SelectMain).begin(), apdu(Apdu::SelectMain).end())),
            "00 A4 04 00 10 D1 56 00 01 01 80 03 80 00 00 00 01 00 00 10 01");
  EXPECT_EQ(apdu(Apdu::SelectNm).size(), 21u);
  EXPECT_EQ(apdu(Apdu::SecuredUpdate).size(), 3u);
  EXPECT_EQ(to_hex(Bytes(apdu(Apdu::NmKeyRecord3).begin(), apdu(Apdu::NmKeyRecord3).end())), "14 72 03 01 82");
  EXPECT_EQ(apdu(Apdu::GetChallenge).data(), apdu(Apdu::GetChallenge).data());
}

}  // namespace
}  // namespace qelta::dlm::rfsim
