// The DES toolkit of the card's secure messaging, on OpenSSL's EVP interface: padding method 2,
// DES and two-key triple DES (K1 then K2, 8 bytes each) in ECB mode, MAC algorithm 1 and the
// retail MAC (MAC algorithm 3), and the card's session keys. Single DES runs as triple DES with
// K1 = K2, so that no legacy cipher is needed. DES parity bits are ignored.
//
// Every multi-block routine pads first. Each routine wipes its intermediate values; the caller
// wipes the keys and results it holds. False when the input is longer than the routine takes or
// the cipher could not run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::dlm::rfsim {

constexpr size_t kBlock = 8;
constexpr size_t kKey = 16;
constexpr size_t kMac = 4;
constexpr size_t kChallenge = 4;
constexpr size_t kMaxDesInput = 120;
constexpr size_t kMaxTripleDesInput = 247;
constexpr size_t kMaxMacInput = 247;
constexpr size_t padded_size(size_t n) { return (n / kBlock + 1) * kBlock; }

enum class Direction { Encipher, Decipher };

// Appends 80 and then 00 bytes up to the next multiple of 8 (a whole block when `n` already is
// one); `out` holds padded_size(n) bytes. Returns that size.
size_t pad(const uint8_t* data, size_t n, uint8_t* out);

bool des_block(const uint8_t key[kBlock], const uint8_t in[kBlock], uint8_t out[kBlock], Direction direction);
// Encipher E(K1) D(K2) E(K1); decipher D(K1) E(K2) D(K1).
bool triple_des_block(const uint8_t key[kKey], const uint8_t in[kBlock], uint8_t out[kBlock], Direction direction);

// Pads `n` bytes (at most 120) and runs each block; `out` holds padded_size(n) bytes.
bool des_ecb(const uint8_t key[kBlock], const uint8_t* data, size_t n, uint8_t* out, Direction direction);
// The same under triple DES, for at most 247 bytes.
bool triple_des_ecb(const uint8_t key[kKey], const uint8_t* data, size_t n, uint8_t* out, Direction direction);

// MAC algorithm 1: each padded block XORed into the chaining value (starting at `iv`) and
// enciphered with DES; the MAC is the first 4 bytes of the last value. At most 247 bytes.
bool mac_algorithm1(const uint8_t key[kBlock], const uint8_t iv[kBlock], const uint8_t* data, size_t n,
                    uint8_t mac[kMac]);
// The retail MAC: MAC algorithm 1 under K1, the last value deciphered with K2 and enciphered
// with K1 again.
bool retail_mac(const uint8_t key[kKey], const uint8_t iv[kBlock], const uint8_t* data, size_t n, uint8_t mac[kMac]);

// The short session key: the triple-DES encipherment under `key` of challenge, 80 00 00 00.
bool short_session_key(const uint8_t key[kKey], const uint8_t challenge[kChallenge], uint8_t out[kBlock]);
// The long one: the short one, then the encipherment of the bitwise complement of that block.
bool long_session_key(const uint8_t key[kKey], const uint8_t challenge[kChallenge], uint8_t out[kKey]);

}  // namespace qelta::dlm::rfsim
