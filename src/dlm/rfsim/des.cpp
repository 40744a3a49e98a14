/*
 * Builds DES encipherment, MACs and session keys on one OpenSSL routine, run_triple_des, which
 * handles whole blocks. run_des reaches it with a doubled key, padded_ecb and chain add the
 * padding and length limits, and the public functions choose cipher and limit. Success is reported
 * as a bool, and an output is meaningful only after true. Padded copies and chaining values are
 * wiped on both outcomes.
 */
#include "dlm/rfsim/des.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace qelta::dlm::rfsim {
namespace {

// Whole blocks through two-key triple DES in ECB mode, without OpenSSL's own padding.
bool run_triple_des(const uint8_t key[kKey], const uint8_t* in, size_t n, uint8_t* out, Direction direction) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  // The && chain skips the cipher calls when there is no context. With padding off, whole blocks
  // come out of the one update, so no final call is needed; n = 20 would write 16 bytes and give
  // false.
  const bool done =
      ctx != nullptr &&
      EVP_CipherInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key, nullptr, direction == Direction::Encipher ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(n)) == 1 &&
      static_cast<size_t>(written) == n;
  EVP_CIPHER_CTX_free(ctx);  // wipes the key schedule
  return done;
}

// Single DES as triple DES with K1 = K2.
bool run_des(const uint8_t key[kBlock], const uint8_t* in, size_t n, uint8_t* out, Direction direction) {
  // E(K) D(K) E(K) collapses to E(K), so repeating the 8-byte key yields single DES.
  uint8_t doubled[kKey];
  std::memcpy(doubled, key, kBlock);
  std::memcpy(doubled + kBlock, key, kBlock);
  const bool done = run_triple_des(doubled, in, n, out, direction);
  OPENSSL_cleanse(doubled, sizeof doubled);
  return done;
}

// Pads, then runs the blocks through `cipher`.
template <typename Cipher>
bool padded_ecb(Cipher cipher, const uint8_t* key, const uint8_t* data, size_t n, size_t limit, uint8_t* out,
                Direction direction) {
  // Keeps the input within `padded`: 247 bytes pad to 248, its full size.
  if (n > limit) return false;
  uint8_t padded[padded_size(kMaxTripleDesInput)];
  const size_t size = pad(data, n, padded);
  // When deciphering, the padding goes through the cipher too, so for whole-block input the last 8
  // bytes of `out` are not plaintext.
  const bool done = cipher(key, padded, size, out, direction);
  OPENSSL_cleanse(padded, size);
  return done;
}

// MAC algorithm 1's chaining value over the padded data, left in `value`.
bool chain(const uint8_t key[kBlock], const uint8_t iv[kBlock], const uint8_t* data, size_t n, uint8_t value[kBlock]) {
  if (n > kMaxMacInput) return false;
  uint8_t padded[padded_size(kMaxMacInput)];
  const size_t size = pad(data, n, padded);
  std::memcpy(value, iv, kBlock);
  bool done = true;
  // Padding yields a block even for n = 0, so the loop body runs at least once. des_block works in
  // place on `value`, and a failure ends the loop.
  for (size_t at = 0; done && at < size; at += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) value[i] ^= padded[at + i];
    done = des_block(key, value, value, Direction::Encipher);
  }
  OPENSSL_cleanse(padded, size);
  return done;
}

}  // namespace

size_t pad(const uint8_t* data, size_t n, uint8_t* out) {
  const size_t size = padded_size(n);
  // memmove lets `out` be the data's own buffer, and the test lets `data` be null when n is 0.
  if (n > 0) std::memmove(out, data, n);
  out[n] = 0x80;
  // For n = 5 the size is 8: 80 at index 5, then two zeros. For n = 7 no zeros are left to write.
  std::memset(out + n + 1, 0x00, size - n - 1);
  return size;
}

bool des_block(const uint8_t key[kBlock], const uint8_t in[kBlock], uint8_t out[kBlock], Direction direction) {
  return run_des(key, in, kBlock, out, direction);
}

bool triple_des_block(const uint8_t key[kKey], const uint8_t in[kBlock], uint8_t out[kBlock], Direction direction) {
  return run_triple_des(key, in, kBlock, out, direction);
}

bool des_ecb(const uint8_t key[kBlock], const uint8_t* data, size_t n, uint8_t* out, Direction direction) {
  return padded_ecb(run_des, key, data, n, kMaxDesInput, out, direction);
}

bool triple_des_ecb(const uint8_t key[kKey], const uint8_t* data, size_t n, uint8_t* out, Direction direction) {
  return padded_ecb(run_triple_des, key, data, n, kMaxTripleDesInput, out, direction);
}

bool mac_algorithm1(const uint8_t key[kBlock], const uint8_t iv[kBlock], const uint8_t* data, size_t n,
                    uint8_t mac[kMac]) {
  uint8_t value[kBlock];
  const bool done = chain(key, iv, data, n, value);
  if (done) std::memcpy(mac, value, kMac);
  OPENSSL_cleanse(value, sizeof value);
  return done;
}

bool retail_mac(const uint8_t key[kKey], const uint8_t iv[kBlock], const uint8_t* data, size_t n, uint8_t mac[kMac]) {
  uint8_t value[kBlock];
  // Only the last value gets the K2 step. If K1 equals K2, the two extra steps cancel and the
  // result is that of mac_algorithm1.
  const bool done = chain(key, iv, data, n, value) && des_block(key + kBlock, value, value, Direction::Decipher) &&
                    des_block(key, value, value, Direction::Encipher);
  if (done) std::memcpy(mac, value, kMac);
  OPENSSL_cleanse(value, sizeof value);
  return done;
}

bool short_session_key(const uint8_t key[kKey], const uint8_t challenge[kChallenge], uint8_t out[kBlock]) {
  // These are the bytes pad() would give for the challenge. The single-block call avoids the
  // second padding block triple_des_ecb would add.
  const uint8_t block[kBlock] = {challenge[0], challenge[1], challenge[2], challenge[3], 0x80, 0x00, 0x00, 0x00};
  return triple_des_block(key, block, out, Direction::Encipher);
}

bool long_session_key(const uint8_t key[kKey], const uint8_t challenge[kChallenge], uint8_t out[kKey]) {
  uint8_t complement[kBlock] = {challenge[0], challenge[1], challenge[2], challenge[3], 0x80, 0x00, 0x00, 0x00};
  // 01 02 03 04 80 00 00 00 becomes FE FD FC FB 7F FF FF FF. The cast is needed because ~ promotes
  // the byte to int.
  for (uint8_t& b : complement) b = static_cast<uint8_t>(~b);
  return short_session_key(key, challenge, out) && triple_des_block(key, complement, out + kBlock, Direction::Encipher);
}

}  // namespace qelta::dlm::rfsim
