// The simulated RF-SIM card's ciphers, written from the card's side: CBC-MAC over whole padded
// blocks (EVP in CBC mode, the initial value given), its retail form, triple-DES and DES blocks,
// and the strict removal of padding method 2. DES runs as triple DES with both halves equal.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qelta::sim::dlm {

using Block = std::array<uint8_t, 8>;
using CardKey = std::array<uint8_t, 16>;

std::vector<uint8_t> padded(std::vector<uint8_t> data);
// The data before the 80 00 .. padding; false when the padding is not there.
bool unpadded(const std::vector<uint8_t>& data, std::vector<uint8_t>& out);

// The last CBC block of the padded data under single DES (8-byte key) from `iv`.
Block cbc_mac(const uint8_t* key8, const Block& iv, const std::vector<uint8_t>& data);
// cbc_mac under K1, then D(K2) and E(K1) on the result.
Block retail_cbc_mac(const CardKey& key, const Block& iv, const std::vector<uint8_t>& data);

Block triple_des(const CardKey& key, const Block& in, bool encipher);
std::vector<uint8_t> des_ecb(const uint8_t* key8, const std::vector<uint8_t>& blocks, bool encipher);

}  // namespace qelta::sim::dlm
