// The V2T cipher, key derivation, derivation settings and frame, as pure functions. The keys and
// ciphertexts expected here were computed apart from the library (tests/unit/dlm_v2t_vectors.py).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dlm/v2t/camellia.h"
#include "dlm/v2t/derivation.h"
#include "dlm/v2t/frame.h"
#include "dlm/v2t/session_key.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::dlm::v2t {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::to_hex;

Key key_of(const std::string& hex) {
  const Bytes b = hex_bytes(hex);
  Key k{};
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

std::string hex_of(const Key& k) { return to_hex(Bytes(k.begin(), k.end())); }

Bytes uniform_block(uint8_t value) { return Bytes(kSeedBlockSize, value); }
Bytes patterned_block() {
  Bytes b(kSeedBlockSize);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

constexpr Permutation kSecondPermutation{1, 5, 6, 8, 3, 11, 9, 2, 0, 7, 4, 10};
constexpr Permutation kIdentity{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(V2TCipher, Rfc3713Camellia128Vector) {
  const Key key = key_of("01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10");
  const auto cipher = CamelliaEcb::make(key);
  ASSERT_NE(cipher, nullptr);
  // The same block twice: ECB enciphers each block on its own, with no chaining.
  Bytes block = hex_bytes(
      "01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10 01 23 45 67 89 AB CD EF FE DC BA 98 76 54 "
      "32 10");
  ASSERT_TRUE(cipher->encipher(block.data(), block.data(), 2));
  EXPECT_EQ(to_hex(block),
            "67 67 31 38 54 96 69 73 08 57 06 56 48 EA BE 43 67 67 31 38 54 96 69 73 08 57 06 56 "
            "48 EA BE 43");
  ASSERT_TRUE(cipher->decipher(block.data(), block.data(), 2));
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 16), Bytes(key.begin(), key.end()));
}

TEST(V2TDerivation, MatchesTheIndependentComputation) {
  struct Case {
    const char* name;
    Bytes seed;
    Permutation permutation;
    const char* key;
  };
  const Case cases[] = {
      {"default", uniform_block(kDefaultDerivation.seed_value), kDefaultDerivation.permutation,
       "CC CC 33 33 CC CC 33 33 32 32 04 04 32 32 04 04"},
      {"second", uniform_block(0xE9), kSecondPermutation, "07 07 07 07 CD CD CD CD 00 00 00 00 3B 3B 3B 3B"},
      // A seed block that is not uniform reaches every operation and every bit of the index.
      {"patterned", patterned_block(), kDefaultDerivation.permutation,
       "F0 50 19 19 1F 3A CD CD 15 25 FF FF 91 3D C4 C4"},
      {"identity", patterned_block(), kIdentity, "B6 E1 04 2A F0 B5 D3 D1 40 13 0E 32 06 D0 CF EF"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_of(derive_key(c.seed.data(), c.permutation)), c.key) << c.name;
}

TEST(V2TDerivation, Operations) {
  struct Case {
    uint8_t code, t, o, result;
  };
  const Case cases[] = {
      {0x0, 0x5A, 0x0F, 0x55}, {0x1, 0xF0, 0x20, 0x10}, {0x2, 0x10, 0x20, 0xF0}, {0x3, 0x00, 0x77, 0x00},
      {0x3, 0x5A, 0x77, 0x01}, {0x4, 0x00, 0x77, 0x00}, {0x4, 0x5A, 0x77, 0x80}, {0x5, 0x13, 0x11, 0x43},
      {0x6, 0x0F, 0x33, 0xC3}, {0x7, 0x0F, 0x33, 0xC3}, {0x8, 0x5A, 0x77, 0xA5}, {0x9, 0x12, 0xAB, 0x2A},
      {0xA, 0x12, 0xAB, 0xB1}, {0xB, 0x12, 0xAB, 0x2A}, {0xC, 0x81, 0x03, 0x08}, {0xC, 0x81, 0x04, 0x81},
      {0xD, 0x80, 0xC0, 0x10}, {0xD, 0x80, 0x3F, 0x80}, {0xE, 0x03, 0x81, 0x08}, {0xE, 0x04, 0x81, 0x81},
      {0xF, 0xC0, 0x80, 0x10}, {0xF, 0x3F, 0x80, 0x80},
  };
  for (const Case& c : cases) EXPECT_EQ(operate(c.code, c.t, c.o), c.result) << "operation " << int{c.code};
}

TEST(V2TDerivation, IndexPermutationMovesEachBitToItsPosition) {
  // Entry j says where bit j goes.
  EXPECT_EQ(permuted_index(0x001, kDefaultDerivation.permutation), 1u << 1);
  EXPECT_EQ(permuted_index(0x800, kDefaultDerivation.permutation), 1u << 3);
  EXPECT_EQ(permuted_index(0x003, kDefaultDerivation.permutation), (1u << 1) | (1u << 7));
  EXPECT_EQ(permuted_index(0xFFF, kDefaultDerivation.permutation), 0xFFFu);
  EXPECT_EQ(permuted_index(0xABC, kIdentity), 0xABCu);
}

TEST(V2TDerivation, SettingsAreCheckedWholeAndKeptUntilChanged) {
  const Permutation repeated{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
  const Permutation out_of_range{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
  EXPECT_EQ(qeltaSetV2TDerivation(256, nullptr), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(qeltaSetV2TDerivation(-1, kSecondPermutation.data()), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(qeltaSetV2TDerivation(0x11, repeated.data()), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(qeltaSetV2TDerivation(0x11, out_of_range.data()), QELTA_ERR_DATA_TOO_LONG);
  // Nothing changed by the refusals.
  EXPECT_EQ(derivation().seed_value, kDefaultDerivation.seed_value);
  EXPECT_EQ(derivation().permutation, kDefaultDerivation.permutation);

  ASSERT_EQ(qeltaSetV2TDerivation(0xE9, kSecondPermutation.data()), QELTA_OK);
  ASSERT_EQ(qeltaSetV2TDerivation(0x00, nullptr), QELTA_OK);  // the permutation stays
  EXPECT_EQ(derivation().seed_value, 0x00);
  EXPECT_EQ(derivation().permutation, kSecondPermutation);
  ASSERT_EQ(qeltaSetV2TDerivation(kDefaultDerivation.seed_value, kDefaultDerivation.permutation.data()), QELTA_OK);
}

TEST(V2TFrame, Requests) {
  uint8_t out[kWorkArea] = {};
  const uint8_t beep[] = {0x02, 0x00, 0x03};
  ASSERT_EQ(build_request(out, 0x10, beep, 3), 6);
  EXPECT_EQ(to_hex(Bytes(out, out + 16)), "10 00 03 02 00 03 00 00 00 00 00 00 00 00 00 00");

  const Bytes seed = uniform_block(0xDE);
  ASSERT_EQ(build_request(out, 0x1F, seed.data(), 512), 515);
  EXPECT_EQ(to_hex(Bytes(out, out + 4)), "1F 02 00 DE");

  const Bytes most(kMaxData, 0x77);
  EXPECT_EQ(build_request(out, 0x20, most.data(), kMaxData), kWorkArea);
  const Bytes too_many(kMaxData + 1, 0x77);
  EXPECT_EQ(build_request(out, 0x20, too_many.data(), kMaxData + 1), 0);
  EXPECT_EQ(build_request(out, 0x20, nullptr, 1), 0);
  EXPECT_EQ(build_request(out, 0x15, nullptr, 0), 3);
  EXPECT_EQ(build_request(out, 0x15, nullptr, -5), 3);

  EXPECT_EQ(padded_length(3), 16u);
  EXPECT_EQ(padded_length(16), 16u);
  EXPECT_EQ(padded_length(17), 32u);
  EXPECT_EQ(padded_length(640), 640u);
}

TEST(V2TFrame, ReplyResults) {
  struct Case {
    const char* reply;
    int32_t status;
  };
  const Case cases[] = {
      {"00 00 00 00", QELTA_OK},
      {"01 00 01 07", 7},
      {"01 00 01 FF", 255},
      {"01 00 01 00", QELTA_ERR_DEVICE_ERROR},  // a failure never reads as success
      {"02 00 00 07", QELTA_ERR_TRANSFER},
      {"FF 00 00 00", QELTA_ERR_TRANSFER},
  };
  for (const Case& c : cases) EXPECT_EQ(core::code(reply_result(hex_bytes(c.reply).data())), c.status) << c.reply;
  EXPECT_EQ(announced_length(hex_bytes("00 02 1D").data()), 0x021D);
}

}  // namespace
}  // namespace qelta::dlm::v2t
