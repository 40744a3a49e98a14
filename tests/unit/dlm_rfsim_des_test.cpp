// The DES toolkit against public known-answer vectors: the DES example of the FIPS 46 test
// material, the two-key triple-DES encipherment and the retail MAC of the ICAO 9303 secure
// messaging worked example, and the CBC example of FIPS 81 for the MAC chaining.
#include <gtest/gtest.h>

#include <string>

#include "dlm/rfsim/des.h"
#include "support/scripted.h"

namespace qelta::dlm::rfsim {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::to_hex;

Bytes block(const Bytes& key, const Bytes& in, Direction d) {
  Bytes out(8);
  const bool done = key.size() == 8 ? des_block(key.data(), in.data(), out.data(), d)
                                    : triple_des_block(key.data(), in.data(), out.data(), d);
  EXPECT_TRUE(done);
  return out;
}

std::string retail(const Bytes& key, const Bytes& iv, const Bytes& data) {
  Bytes mac(4);
  EXPECT_TRUE(retail_mac(key.data(), iv.data(), data.data(), data.size(), mac.data()));
  return to_hex(mac);
}

std::string mac1(const Bytes& key, const Bytes& iv, const Bytes& data) {
  Bytes mac(4);
  EXPECT_TRUE(mac_algorithm1(key.data(), iv.data(), data.data(), data.size(), mac.data()));
  return to_hex(mac);
}

TEST(RfsimDes, BlockCiphersMatchThePublicVectors) {
  const Bytes des_key = hex_bytes("13 34 57 79 9B BC DF F1");
  EXPECT_EQ(to_hex(block(des_key, hex_bytes("01 23 45 67 89 AB CD EF"), Direction::Encipher)),
            "85 E8 13 54 0F 0A B4 05");
  EXPECT_EQ(to_hex(block(des_key, hex_bytes("85 E8 13 54 0F 0A B4 05"), Direction::Decipher)),
            "01 23 45 67 89 AB CD EF");

  const Bytes tdes_key = hex_bytes("97 9E C1 3B 1C BF E9 DC D0 1A B0 FE D3 07 EA E5");
  EXPECT_EQ(to_hex(block(tdes_key, hex_bytes("01 1E 80 00 00 00 00 00"), Direction::Encipher)),
            "63 75 43 29 08 C0 44 F6");
  EXPECT_EQ(to_hex(block(tdes_key, hex_bytes("63 75 43 29 08 C0 44 F6"), Direction::Decipher)),
            "01 1E 80 00 00 00 00 00");

  // Triple DES with K1 = K2 is single DES under K1.
  Bytes doubled = des_key;
  doubled.insert(doubled.end(), des_key.begin(), des_key.end());
  const Bytes plain = hex_bytes("4E 6F 77 20 69 73 20 74");
  EXPECT_EQ(block(doubled, plain, Direction::Encipher), block(des_key, plain, Direction::Encipher));
}

TEST(RfsimDes, RetailMacOfTheSecureMessagingExample) {
  const Bytes key = hex_bytes("F1 CB 1F 1F B5 AD F2 08 80 6B 89 DC 57 9D C1 F8");
  const Bytes data = hex_bytes("88 70 22 12 0C 06 C2 27 0C A4 02 0C 80 00 00 00 87 09 01 63 75 43 29 08 C0 44 F6");
  EXPECT_EQ(retail(key, Bytes(8, 0), data), "BF 8B 92 D6");
  // With K2 = K1 the output transformation cancels out: MAC algorithm 1 under K1.
  const Bytes k1(key.begin(), key.begin() + 8);
  Bytes same = k1;
  same.insert(same.end(), k1.begin(), k1.end());
  EXPECT_EQ(retail(same, Bytes(8, 0), data), mac1(k1, Bytes(8, 0), data));
}

TEST(RfsimDes, MacChainingFollowsTheCbcExample) {
  // CBC of "Now is the time for all " under 0123456789ABCDEF from the initial value
  // 1234567890ABCDEF: E5C7CDDE872BF27C 43E934008C389C0F 683788499A7C05F6. The MAC then chains
  // the padding block onto the last of them.
  const Bytes key = hex_bytes("01 23 45 67 89 AB CD EF");
  const Bytes iv = hex_bytes("12 34 56 78 90 AB CD EF");
  const std::string text = "Now is the time for all ";
  const Bytes data(text.begin(), text.end());
  EXPECT_EQ(mac1(key, iv, data), mac1(key, hex_bytes("68 37 88 49 9A 7C 05 F6"), {}));
  EXPECT_EQ(mac1(key, iv, Bytes(data.begin(), data.begin() + 8)), mac1(key, hex_bytes("E5 C7 CD DE 87 2B F2 7C"), {}));
  EXPECT_NE(mac1(key, iv, data), mac1(key, Bytes(8, 0), data));
}

TEST(RfsimDes, PaddingAlwaysAddsAtLeastOneByte) {
  struct Case {
    size_t n;
    std::string padded_tail;  // the bytes after the data
  };
  const Case cases[] = {{0, "80 00 00 00 00 00 00 00"},
                        {5, "80 00 00"},
                        {8, "80 00 00 00 00 00 00 00"},
                        {20, "80 00 00 00"},
                        {247, "80"}};
  for (const Case& c : cases) {
    const Bytes data(c.n, 0x11);
    Bytes out(padded_size(c.n), 0xEE);
    ASSERT_EQ(pad(data.data(), c.n, out.data()), out.size()) << c.n;
    EXPECT_EQ(to_hex(Bytes(out.begin() + static_cast<long>(c.n), out.end())), c.padded_tail) << c.n;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.n)), data);
  }
}

TEST(RfsimDes, BufferModesPadAndKeepToTheirLimits) {
  const Bytes key = hex_bytes("97 9E C1 3B 1C BF E9 DC D0 1A B0 FE D3 07 EA E5");
  const Bytes data = hex_bytes("01 1E 80 00 00 00 00 00 01 1E 80 00 00 00 00 00");
  Bytes out(24);
  ASSERT_TRUE(triple_des_ecb(key.data(), data.data(), 16, out.data(), Direction::Encipher));
  EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + 16)), "63 75 43 29 08 C0 44 F6 63 75 43 29 08 C0 44 F6");
  Bytes back(24);
  ASSERT_TRUE(triple_des_ecb(key.data(), out.data(), 16, back.data(), Direction::Decipher));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), data);

  const Bytes big(248, 0x01);
  Bytes room(256);
  uint8_t mac[4];
  EXPECT_FALSE(des_ecb(key.data(), big.data(), 121, room.data(), Direction::Encipher));
  EXPECT_TRUE(des_ecb(key.data(), big.data(), 120, room.data(), Direction::Encipher));
  EXPECT_FALSE(triple_des_ecb(key.data(), big.data(), 248, room.data(), Direction::Encipher));
  EXPECT_TRUE(triple_des_ecb(key.data(), big.data(), 247, room.data(), Direction::Encipher));
  EXPECT_FALSE(retail_mac(key.data(), room.data(), big.data(), 248, mac));
  EXPECT_TRUE(retail_mac(key.data(), room.data(), big.data(), 247, mac));
  EXPECT_FALSE(mac_algorithm1(key.data(), room.data(), big.data(), 248, mac));
}

TEST(RfsimDes, SessionKeysFromTheChallenge) {
  const Bytes key = hex_bytes("97 9E C1 3B 1C BF E9 DC D0 1A B0 FE D3 07 EA E5");
  const Bytes challenge = hex_bytes("01 1E 80 00");
  Bytes shorter(8), longer(16);
  ASSERT_TRUE(short_session_key(key.data(), challenge.data(), shorter.data()));
  ASSERT_TRUE(long_session_key(key.data(), challenge.data(), longer.data()));
  // The block is challenge, 80 00 00 00 (its encipherment worked out apart from this code).
  EXPECT_EQ(to_hex(shorter), "87 D4 66 2E 8F 52 7F 11");
  EXPECT_EQ(Bytes(longer.begin(), longer.begin() + 8), shorter);
  EXPECT_EQ(Bytes(longer.begin() + 8, longer.end()),
            block(key, hex_bytes("FE E1 7F FF 7F FF FF FF"), Direction::Encipher));
}

}  // namespace
}  // namespace qelta::dlm::rfsim
