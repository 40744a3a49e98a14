// RF-SIM sessions as a host runs them: the exports of libqelta.so against a simulated DLM reader
// with an RF-SIM card in its field, over loopback TCP and a pseudo-terminal. The card checks
// every MAC the library sends with its own code, so a key, challenge or MAC built wrongly on
// either side shows as a refusal in the card's status words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelta.h"
#include "sim/dlm/card_crypto.h"
#include "sim/dlm/reader.h"
#include "sim/dlm/rfsim_card.h"
#include "sim/link/servers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qelta::sim::dlm::CardKey;
using qelta::sim::dlm::Reader;
using qelta::sim::dlm::RfsimCard;

constexpr uint32_t kTimeoutMs = 300;
constexpr CardKey kKek = {0x3A, 0x7C, 0x19, 0xE2, 0x5B, 0x40, 0xD6, 0x8F,
                          0x0E, 0x91, 0xC4, 0x57, 0x2B, 0xA8, 0xF3, 0x16};
constexpr CardKey kTransport = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
constexpr CardKey kDefaultCard = {0x5C, 0x0E, 0x8B, 0x37, 0xD1, 0xA2, 0x69, 0x4F,
                                  0xF0, 0x36, 0x7A, 0xCE, 0x1B, 0x9D, 0x25, 0x48};

// A key enciphered under the key-encryption key, as a site's key station hands it out.
Bytes cryptogram_of(const CardKey& key) {
  Bytes out;
  for (size_t at = 0; at < 16; at += 8) {
    qelta::sim::dlm::Block b{};
    std::copy(key.begin() + static_cast<long>(at), key.begin() + static_cast<long>(at) + 8, b.begin());
    const auto c = qelta::sim::dlm::triple_des(kKek, b, true);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to) {
  return to <= bytes.size() ? Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to))
                            : Bytes{};
}

// What the last request of an operation brought back.
struct Answer {
  int32_t status = -1;
  Bytes frame;
  // The card's status words: the last two response bytes.
  uint16_t sw() const {
    if (frame.size() < 9) return 0;
    return static_cast<uint16_t>(frame[frame.size() - 4] << 8 | frame[frame.size() - 3]);
  }
  Bytes response() const { return frame.size() < 9 ? Bytes{} : Bytes(frame.begin() + 5, frame.end() - 4); }
};

class RfsimSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dlmOpenChannel(&channel_, "127.0.0.1", server_.port()), QELTA_OK); }
  void TearDown() override { dlmCloseChannel(channel_); }

  template <typename Op>
  Answer run(Op op) {
    Answer a;
    Bytes reply(300, 0);
    int32_t length = 0;
    a.status = op(reply.data(), &length);
    a.frame.assign(reply.begin(), reply.begin() + std::max(0, length));
    return a;
  }
  Answer connect() {
    return run([&](uint8_t* r, int32_t* l) { return dlmRFSIMConnect(channel_, 1, 0, r, l, 500, kTimeoutMs); });
  }
  Answer read_secured(const CardKey& key) {
    return run(
        [&](uint8_t* r, int32_t* l) { return dlmRFSIMReadCardSecurity(channel_, 1, key.data(), r, l, kTimeoutMs); });
  }
  Answer write_secured(const Bytes& data, uint8_t offset) {
    return run([&](uint8_t* r, int32_t* l) {
      return dlmRFSIMWriteCardSecurity(channel_, 1, data.data(), offset, static_cast<int32_t>(data.size()), r, l,
                                       kTimeoutMs);
    });
  }
  Answer raw(const Bytes& payload) {
    return run([&](uint8_t* r, int32_t* l) {
      return dlmRFSIMHWWriteCommand(channel_, 1, 0, payload.data(), static_cast<int32_t>(payload.size()), r, l,
                                    kTimeoutMs);
    });
  }
  DlmPollRecord poll(int32_t mode, int32_t expected = QELTA_OK) {
    DlmPollRecord record{};
    int32_t count = -1;
    EXPECT_EQ(dlmPolling(channel_, 1, 0, &record, &count, mode, kTimeoutMs), expected) << mode;
    if (expected == QELTA_OK) {
      EXPECT_EQ(count, 1);
    }
    return record;
  }

  Reader reader_{1};
  RfsimCard card_{kTransport, 12345};
  bool inserted_ = (card_.insert_into(reader_), true);
  qelta::sim::TcpServer server_{reader_.session()};
  int32_t channel_ = 0;
};

TEST_F(RfsimSession, PlainOperationsAndPolling) {
  const Answer c = connect();
  ASSERT_EQ(c.status, QELTA_OK);
  EXPECT_EQ(c.frame[3], 0x00);
  EXPECT_STREQ(reinterpret_cast<const char*>(poll(7).card), "0000012345");

  const Bytes data = {0xC0, 0xFF, 0xEE};
  Answer w =
      run([&](uint8_t* r, int32_t* l) { return dlmRFSIMWriteCard(channel_, 1, data.data(), 3, r, l, kTimeoutMs); });
  ASSERT_EQ(w.status, QELTA_OK);
  EXPECT_EQ(w.sw(), 0x9000);
  EXPECT_EQ(slice(card_.file(0x1A), 0x19, 0x1C), data);

  const Answer r = run([&](uint8_t* b, int32_t* l) { return dlmRFSIMReadCard(channel_, 1, 0, b, l, kTimeoutMs); });
  ASSERT_EQ(r.status, QELTA_OK);
  EXPECT_EQ(r.sw(), 0x9000);
  EXPECT_EQ(r.response(), card_.file(0x1A));
  const DlmPollRecord p = poll(8);  // file bytes 20..27: 0x19 is the sixth
  EXPECT_EQ(Bytes(p.card, p.card + 9), (Bytes{0, 0, 0, 0, 0, 0xC0, 0xFF, 0xEE, 0}));
  EXPECT_STREQ(p.key, "0000");
  EXPECT_STREQ(p.address, "0001");

  const DlmPollRecord second = poll(10);
  EXPECT_EQ(second.card[0], 0xBA);  // file 15 from offset 0x0A
  EXPECT_EQ(second.card[10], 0x00);

  card_.set_in_field(false);
  poll(7, QELTA_ERR_NO_RECORDS);
  poll(13, QELTA_ERR_NO_RECORDS);
}

TEST_F(RfsimSession, KeyLoadingAndSecuredWritesAreCheckedByTheCard) {
  ASSERT_EQ(connect().status, QELTA_OK);
  // A factory card answers secured reads under its transport key, as secured polling does.
  const Answer fresh = read_secured(kTransport);
  ASSERT_EQ(fresh.status, QELTA_OK);
  EXPECT_EQ(fresh.sw(), 0x9000);
  poll(9);

  Answer k = run([&](uint8_t* r, int32_t* l) { return dlmRFSIMWriteKeyDefault(channel_, 1, r, l, kTimeoutMs); });
  ASSERT_EQ(k.status, QELTA_OK);
  EXPECT_EQ(k.sw(), 0x9000);
  EXPECT_EQ(card_.card_key(), kDefaultCard);

  const Bytes number = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  Answer w = write_secured(number, 0x14);
  ASSERT_EQ(w.status, QELTA_OK);
  EXPECT_EQ(w.sw(), 0x9000);
  EXPECT_EQ(slice(card_.file(0x1A), 0x14, 0x1C), number);
  const DlmPollRecord polled = poll(8);
  EXPECT_EQ(Bytes(polled.card, polled.card + 8), number);

  // The card now holds the default key: a secured read under it works, one under the transport
  // key (secured polling) is refused by the card.
  const Answer read = read_secured(kDefaultCard);
  EXPECT_EQ(read.sw(), 0x9000);
  EXPECT_EQ(slice(read.response(), 0x14, 0x1C), number);
  EXPECT_EQ(read_secured(kTransport).sw(), 0x6988);
  poll(9, QELTA_ERR_NO_RECORDS);

  // The card number field at 0x18 under a key the caller holds as a cryptogram.
  const Bytes wide(20, 0x5E);
  const Bytes cryptogram = cryptogram_of(kDefaultCard);
  w = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteCardNumberSecurity(channel_, 1, cryptogram.data(), wide.data(), 20, 12, r, l, kTimeoutMs);
  });
  ASSERT_EQ(w.status, QELTA_OK);
  EXPECT_EQ(w.sw(), 0x9000);
  const DlmPollRecord p = poll(11);
  EXPECT_EQ(Bytes(p.card, p.card + 20), wide);
  const Bytes narrow = {0x0A, 0x0B, 0x0C, 0x0D};
  w = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteCardNumberSecurity(channel_, 1, cryptogram.data(), narrow.data(), 4, 9, r, l, kTimeoutMs);
  });
  EXPECT_EQ(w.sw(), 0x9000);
  EXPECT_EQ(slice(card_.file(0x1A), 0x14, 0x18), narrow);

  // A new key under the current one: afterwards only the new key opens the card.
  const CardKey next = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes next_cryptogram = cryptogram_of(next);
  k = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteKeySecurity(channel_, 1, kDefaultCard.data(), next_cryptogram.data(), r, l, kTimeoutMs);
  });
  ASSERT_EQ(k.status, QELTA_OK);
  EXPECT_EQ(k.sw(), 0x9000);
  EXPECT_EQ(card_.card_key(), next);
  EXPECT_EQ(read_secured(kDefaultCard).sw(), 0x6988);
  EXPECT_EQ(read_secured(next).sw(), 0x9000);
}

TEST_F(RfsimSession, TamperedAndStaleCommandsAreRefused) {
  ASSERT_EQ(connect().status, QELTA_OK);
  ASSERT_EQ(run([&](uint8_t* r, int32_t* l) { return dlmRFSIMWriteKeyDefault(channel_, 1, r, l, kTimeoutMs); }).sw(),
            0x9000);
  const Bytes before = card_.file(0x1A);

  // The library MACs under another default key than the card holds: the card refuses, the
  // file stays as it was, and the transport reports the reader's success.
  const CardKey wrong = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                         0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(qeltaSetRFSIMKeys(nullptr, nullptr, wrong.data()), QELTA_OK);
  const Answer tampered = write_secured({0x01, 0x02}, 0x14);
  ASSERT_EQ(qeltaSetRFSIMKeys(nullptr, nullptr, kDefaultCard.data()), QELTA_OK);
  EXPECT_EQ(tampered.status, QELTA_OK);
  EXPECT_EQ(tampered.sw(), 0x6988);
  EXPECT_EQ(card_.file(0x1A), before);

  // A secured update with no challenge before it, and one whose challenge another command
  // spent.
  const Bytes update = {0xA2, 0x33, 0x04, 0xD6, 0x9A, 0x14, 0x05, 0x77, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(raw(update).sw(), 0x6982);
  EXPECT_EQ(raw({0xA2, 0x33, 0x00, 0x84, 0x00, 0x00, 0x04}).sw(), 0x9000);
  EXPECT_EQ(raw({0xA2, 0x33, 0x00, 0xB0, 0x95, 0x0A, 0x0A}).sw(), 0x6A82);  // not in this application
  EXPECT_EQ(raw(update).sw(), 0x6982);
  // A fresh challenge, but a MAC of zeros.
  const Answer challenge = raw({0xA2, 0x33, 0x00, 0x84, 0x00, 0x00, 0x04});
  EXPECT_EQ(raw(update).sw(), 0x6988);
  EXPECT_EQ(card_.file(0x1A), before);
  // Two challenges in a row differ.
  EXPECT_NE(raw({0xA2, 0x33, 0x00, 0x84, 0x00, 0x00, 0x04}).response(), challenge.response());
}

TEST_F(RfsimSession, NmApplicationNumbersAndKeys) {
  ASSERT_EQ(connect().status, QELTA_OK);
  Answer w = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteCardNumberNM(channel_, 1, kTransport.data(), "A1B2", 4, 2, r, l, kTimeoutMs);
  });
  ASSERT_EQ(w.status, QELTA_OK);
  EXPECT_EQ(w.sw(), 0x9000);
  EXPECT_EQ(slice(card_.file(0x17), 0x0A, 0x10), (Bytes{0xA1, 0xB2, 0xFF, 0xFF, 0xFF, 0xFF}));

  const CardKey nm = {0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x70};
  Answer k = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteKeyNM(channel_, 1, kTransport.data(), nm.data(), 3, r, l, kTimeoutMs);
  });
  EXPECT_EQ(k.sw(), 0x9000);
  EXPECT_EQ(card_.nm_key(3), nm);
  k = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteKeyNM(channel_, 1, kTransport.data(), nm.data(), 1, r, l, kTimeoutMs);
  });
  EXPECT_EQ(k.sw(), 0x9000);
  // Key 1 guards the application now: the old key is refused, the new one accepted.
  w = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteCardNumberNM(channel_, 1, kTransport.data(), "123456789ABC", 12, 1, r, l, kTimeoutMs);
  });
  EXPECT_EQ(w.sw(), 0x6988);
  w = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteCardNumberNM(channel_, 1, nm.data(), "123456789ABC", 12, 1, r, l, kTimeoutMs);
  });
  EXPECT_EQ(w.sw(), 0x9000);
  EXPECT_EQ(slice(card_.file(0x16), 0x0A, 0x10), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));

  // Refusals before anything goes out.
  card_.clear_exchanges();
  w = run([&](uint8_t* r, int32_t* l) {
    return dlmRFSIMWriteCardNumberNM(channel_, 1, nm.data(), "12X4", 4, 1, r, l, kTimeoutMs);
  });
  EXPECT_EQ(w.status, QELTA_ERR_RANGE);
  EXPECT_TRUE(card_.exchanges().empty());
}

TEST_F(RfsimSession, ThroughTheDlmPassThroughAndReaderSettings) {
  Bytes connect_payload = {0xA2, 0x31, 0x01, 0xF4};
  Bytes reply(300, 0);
  int32_t length = 0;
  ASSERT_EQ(dlmRFSIMHWWriteCommandIM(reinterpret_cast<void*>(static_cast<intptr_t>(channel_)), 1, 0,
                                     connect_payload.data(), 4, reply.data(), &length, 50),
            QELTA_OK);
  ASSERT_EQ(length, 15);
  EXPECT_EQ(reply[6] | reply[7] << 8 | reply[8] << 16 | reply[9] << 24, 12345);
  Bytes challenge = {0xA2, 0x33, 0x00, 0xA4, 0x04, 0x00, 0x10, 0xD1, 0x56, 0x00, 0x01, 0x01,
                     0x80, 0x03, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x01};
  length = 80;
  ASSERT_EQ(dlmRFSIMHWWriteCommandIM(reinterpret_cast<void*>(static_cast<intptr_t>(channel_)), 1, 0, challenge.data(),
                                     static_cast<int>(challenge.size()), reply.data(), &length, 50),
            QELTA_OK);
  EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 7), (Bytes{0x90, 0x00}));

  ASSERT_EQ(dlmSetRFSIMMode(channel_, 1, 2, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.rfsim_mode(), 2);
  Bytes block(32);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(dlmSetRFSIMParameter(channel_, 1, 9, block.data(), kTimeoutMs), QELTA_OK);
  const Bytes sent = reader_.rfsim_parameters();
  ASSERT_EQ(sent.size(), 33u);
  EXPECT_EQ(sent[0], 9);
  // The block the reader got, enciphered again under the key-encryption key, is the caller's.
  for (size_t at = 0; at < 32; at += 8) {
    qelta::sim::dlm::Block b{};
    std::copy(sent.begin() + 1 + static_cast<long>(at), sent.begin() + 9 + static_cast<long>(at), b.begin());
    const auto c = qelta::sim::dlm::triple_des(kKek, b, true);
    EXPECT_EQ(Bytes(c.begin(), c.end()),
              Bytes(block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at) + 8));
  }
}

TEST(RfsimSerialSession, PollOverAPseudoTerminal) {
  Reader reader(1);
  RfsimCard card(kTransport, 777);
  card.insert_into(reader);
  qelta::sim::PtyLink link(reader.session());
  ASSERT_EQ(qeltaSetSerialPortPath(16, link.slave_path().c_str()), QELTA_OK);
  int32_t channel = 0;
  ASSERT_EQ(dlmOpenChannel(&channel, "COM16", 9600), QELTA_OK);
  DlmPollRecord record{};
  int32_t count = 0;
  EXPECT_EQ(dlmPolling(channel, 1, 0, &record, &count, 7, kTimeoutMs), QELTA_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.card), "0000000777");
  EXPECT_EQ(dlmPolling(channel, 1, 0, &record, &count, 12, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dlmCloseChannel(channel), QELTA_OK);
  qeltaSetSerialPortPath(16, "");
}

}  // namespace
