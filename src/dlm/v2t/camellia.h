// Camellia with a 128-bit key in ECB mode, through OpenSSL: the key's first byte is the most
// significant byte of K, a block's first byte the most significant byte of the block. Each
// block is processed on its own; no initial value, no chaining.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct evp_cipher_ctx_st;

namespace qelta::dlm::v2t {

constexpr size_t kKeySize = 16;
constexpr size_t kCamelliaBlock = 16;
using Key = std::array<uint8_t, kKeySize>;

// Overwrites secrets in a way the compiler keeps.
void wipe(void* bytes, size_t count);

// The key schedule of one key, for both directions. OpenSSL wipes a schedule when its context
// is freed, so the schedule is gone when this object is.
class CamelliaEcb {
 public:
  // Null when OpenSSL cannot set the key up.
  static std::unique_ptr<CamelliaEcb> make(const Key& key);
  ~CamelliaEcb();
  CamelliaEcb(const CamelliaEcb&) = delete;
  CamelliaEcb& operator=(const CamelliaEcb&) = delete;

  // `blocks` blocks of 16 bytes from `in` to `out`, which may be the same. False when OpenSSL
  // fails.
  bool encipher(const uint8_t* in, uint8_t* out, size_t blocks) const;
  bool decipher(const uint8_t* in, uint8_t* out, size_t blocks) const;

 private:
  CamelliaEcb() = default;
  bool run(evp_cipher_ctx_st* context, const uint8_t* in, uint8_t* out, size_t blocks) const;

  mutable std::mutex lock_;  // a context carries one operation at a time
  evp_cipher_ctx_st* encipher_ = nullptr;
  evp_cipher_ctx_st* decipher_ = nullptr;
};

}  // namespace qelta::dlm::v2t
