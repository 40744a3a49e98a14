/*
 * Computes the MACs and block encipherments behind the simulated card's protected commands. run()
 * does the OpenSSL work for the other functions, and twice() widens an 8-byte key to the 16 bytes
 * run() expects. The MAC functions pad their data themselves; des_ecb() takes whole 8-byte blocks
 * and leaves padding to its caller.
 */
#include "sim/dlm/card_crypto.h"

#include <openssl/evp.h>

#include <cstring>

namespace qelta::sim::dlm {
namespace {

// Runs whole blocks through EVP with padding off; `key16` is a two-key triple-DES key.
std::vector<uint8_t> run(const EVP_CIPHER* cipher, const uint8_t* key16, const uint8_t* iv,
                         const std::vector<uint8_t>& in, bool encipher) {
  std::vector<uint8_t> out(in.size() + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_CipherInit_ex(ctx, cipher, nullptr, key16, iv, encipher ? 1 : 0);
  // With padding off and whole blocks in, the update call writes the full result, so no final call
  // is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n));
  return out;
}

// E(K), D(K), E(K) with equal halves collapses to a single E(K), which is plain DES.
std::array<uint8_t, 16> twice(const uint8_t* key8) {
  std::array<uint8_t, 16> k{};
  std::memcpy(k.data(), key8, 8);
  std::memcpy(k.data() + 8, key8, 8);
  return k;
}

Block first_block(const std::vector<uint8_t>& bytes, size_t at = 0) {
  Block b{};
  std::memcpy(b.data(), bytes.data() + at, 8);
  return b;
}

}  // namespace

std::vector<uint8_t> padded(std::vector<uint8_t> data) {
  // The 80 is added even to whole blocks, so 7 bytes become 8 and 8 bytes become 16.
  data.push_back(0x80);
  while (data.size() % 8 != 0) data.push_back(0x00);
  return data;
}

bool unpadded(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  size_t end = data.size();
  while (end > 0 && data[end - 1] == 0x00) --end;
  // At most seven zeros may follow the 80, as padded() never adds more; `out` is left untouched on
  // failure.
  if (end == 0 || data[end - 1] != 0x80 || data.size() - end >= 8) return false;
  out.assign(data.begin(), data.begin() + static_cast<long>(end - 1));
  return true;
}

Block cbc_mac(const uint8_t* key8, const Block& iv, const std::vector<uint8_t>& data) {
  const auto key = twice(key8);
  const auto chained = run(EVP_des_ede_cbc(), key.data(), iv.data(), padded(data), true);
  // Padding makes the input at least one block, so the last 8 bytes exist even for empty data.
  return first_block(chained, chained.size() - 8);
}

Block retail_cbc_mac(const CardKey& key, const Block& iv, const std::vector<uint8_t>& data) {
  const Block last = cbc_mac(key.data(), iv, data);
  const auto k2 = twice(key.data() + 8), k1 = twice(key.data());
  const auto d = run(EVP_des_ede_ecb(), k2.data(), nullptr, {last.begin(), last.end()}, false);
  return first_block(run(EVP_des_ede_ecb(), k1.data(), nullptr, d, true));
}

Block triple_des(const CardKey& key, const Block& in, bool encipher) {
  return first_block(run(EVP_des_ede_ecb(), key.data(), nullptr, {in.begin(), in.end()}, encipher));
}

std::vector<uint8_t> des_ecb(const uint8_t* key8, const std::vector<uint8_t>& blocks, bool encipher) {
  const auto key = twice(key8);
  return run(EVP_des_ede_ecb(), key.data(), nullptr, blocks, encipher);
}

}  // namespace qelta::sim::dlm
