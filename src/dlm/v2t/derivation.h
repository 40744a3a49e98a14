// The V2T key derivation: from a 512-byte seed block to a 16-byte session key. Host and reader
// each run it on the seed block of the start-encryption request.
//
// 1. Bit permutation: bit i of the seed block (bit 7 - i mod 8 of byte i div 8) sets bit P(i)
//    of a zeroed 512-byte work block W. P moves bit j of the 12-bit index i to position
//    permutation[j].
// 2. Ten passes r of two sub-passes s: with b = 16 + 48r, for k = 0..15 the operation in nibble
//    k mod 2 (high nibble first) of W[b + 8s + 2(k div 2)] combines the target W[k] with the
//    operand W[b + 16 + 16s + k]. Only W[0..15] change.
// 3. The key is W[k] XOR W[496 + k] for k = 0..15.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dlm/v2t/camellia.h"

namespace qelta::dlm::v2t {

constexpr size_t kSeedBlockSize = 512;
constexpr size_t kIndexBits = 12;  // 4096 bits in a seed block
using Permutation = std::array<uint8_t, kIndexBits>;

// Whether the 12 entries are the positions 0..11, each once.
bool is_permutation(const uint8_t* entries);

// P(i) for a 12-bit index.
uint16_t permuted_index(uint16_t index, const Permutation& permutation);

// One operation of the derivation on a target byte t and an operand o (8-bit arithmetic, results
// truncated to 8 bits, logical shifts).
uint8_t operate(uint8_t code, uint8_t target, uint8_t operand);

// The key derived from `seed_block` (kSeedBlockSize bytes). The work block is wiped before it
// returns.
Key derive_key(const uint8_t* seed_block, const Permutation& permutation);

}  // namespace qelta::dlm::v2t
