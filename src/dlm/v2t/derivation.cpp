/*
 * Turns a seed block into a session key by scattering its bits over a work block, then letting
 * that block act as a program on its own first 16 bytes. derive_key drives the rest:
 * permuted_index places the set bits, and operate runs the steps that the bytes behind the targets
 * select. Nothing is kept between calls, so equal inputs give equal keys.
 */
#include "dlm/v2t/derivation.h"

#include "core/c_args.h"

namespace qelta::dlm::v2t {
namespace {

constexpr size_t kPasses = 10;
constexpr size_t kPassStride = 48;
constexpr size_t kFirstPass = 16;  // the code and operand bytes start behind the target bytes
constexpr size_t kCodeStride = 8;
constexpr size_t kOperandOffset = 16;
constexpr size_t kOperandStride = 16;
// The passes read no further than byte 16 + 48 * 9 + 47 = 495, so bytes 496..511 take no part
// until the closing XOR.
constexpr size_t kFinalBytes = kSeedBlockSize - kKeySize;

bool bit_of(const uint8_t* block, size_t i) { return (block[i / 8] >> (7 - i % 8)) & 1; }
void set_bit(uint8_t* block, size_t i) { block[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8)); }

using core::low8;

}  // namespace

bool is_permutation(const uint8_t* entries) {
  unsigned seen = 0;
  for (size_t j = 0; j < kIndexBits; ++j) {
    // The range test comes first because it also keeps the shift within the width of `seen`.
    if (entries[j] >= kIndexBits || (seen >> entries[j] & 1)) return false;
    seen |= 1u << entries[j];
  }
  return true;
}

// With the default permutation, index 5 (bits 0 and 2) moves to bits 1 and 4: 2 + 16 = 18.
uint16_t permuted_index(uint16_t index, const Permutation& permutation) {
  unsigned moved = 0;
  for (size_t j = 0; j < kIndexBits; ++j)
    if (index >> j & 1) moved |= 1u << permutation[j];
  return static_cast<uint16_t>(moved);
}

uint8_t operate(uint8_t code, uint8_t t, uint8_t o) {
  switch (code & 0x0F) {
    case 0x0:
      return t ^ o;
    case 0x1:
      return low8(t + o);
    case 0x2:
      return low8(t - o);
    case 0x3:
      return t != 0 ? 1 : 0;
    case 0x4:
      return t != 0 ? 0x80 : 0;
    case 0x5:
      return low8(t * o);
    case 0x6:
      return low8(~t ^ o);
    case 0x7:
      return low8(t ^ ~o);
    case 0x8:
      return low8(~t);
    case 0x9:
    case 0xB:
      // For t = 0x12 and o = 0x34 this gives 0x23; code 0xA gives 0x41.
      return low8(t << 4 | o >> 4);
    case 0xA:
      return low8(t >> 4 | o << 4);
    case 0xC:
      return low8(t << (o & 3));
    case 0xD:
      return low8(t >> (o >> 6));
    case 0xE:
      return low8(o << (t & 3));
    default:  // 0xF
      return low8(o >> (t >> 6));
  }
}

Key derive_key(const uint8_t* seed_block, const Permutation& permutation) {
  uint8_t w[kSeedBlockSize] = {};
  for (size_t i = 0; i < kSeedBlockSize * 8; ++i)
    if (bit_of(seed_block, i)) set_bit(w, permuted_index(static_cast<uint16_t>(i), permutation));

  for (size_t r = 0; r < kPasses; ++r) {
    const size_t b = kFirstPass + kPassStride * r;
    for (size_t s = 0; s < 2; ++s)
      for (size_t k = 0; k < kKeySize; ++k) {
        const uint8_t code_byte = w[b + kCodeStride * s + 2 * (k / 2)];
        const uint8_t code = k % 2 == 0 ? code_byte >> 4 : code_byte & 0x0F;
        // Updated in place, so sub-pass 1 works on the results of sub-pass 0.
        w[k] = operate(code, w[k], w[b + kOperandOffset + kOperandStride * s + k]);
      }
  }

  Key key;
  for (size_t k = 0; k < kKeySize; ++k) key[k] = w[k] ^ w[kFinalBytes + k];
  wipe(w, sizeof w);
  return key;
}

}  // namespace qelta::dlm::v2t
