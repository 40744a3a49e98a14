/*
 * Enciphers and deciphers whole blocks with Camellia-128 in ECB mode through OpenSSL. make keys
 * one context for each direction, and both are reused for every later call until the destructor
 * frees them.
 */
#include "dlm/v2t/camellia.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

namespace qelta::dlm::v2t {
namespace {

// The caller owns the context returned. Null means failure, with nothing left to free.
EVP_CIPHER_CTX* prepared(const Key& key, int encipher) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return nullptr;
  // Padding is turned off because, with it on, OpenSSL holds back the last block when deciphering.
  if (EVP_CipherInit_ex(context, EVP_camellia_128_ecb(), nullptr, key.data(), nullptr, encipher) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    return nullptr;
  }
  return context;
}

}  // namespace

void wipe(void* bytes, size_t count) { OPENSSL_cleanse(bytes, count); }

std::unique_ptr<CamelliaEcb> CamelliaEcb::make(const Key& key) {
  std::unique_ptr<CamelliaEcb> cipher(new CamelliaEcb());
  cipher->encipher_ = prepared(key, 1);
  cipher->decipher_ = prepared(key, 0);
  // If just one context was made, destroying cipher frees it; EVP_CIPHER_CTX_free accepts the null
  // one.
  if (cipher->encipher_ == nullptr || cipher->decipher_ == nullptr) return nullptr;
  return cipher;
}

CamelliaEcb::~CamelliaEcb() {
  EVP_CIPHER_CTX_free(encipher_);
  EVP_CIPHER_CTX_free(decipher_);
}

bool CamelliaEcb::encipher(const uint8_t* in, uint8_t* out, size_t blocks) const {
  return run(encipher_, in, out, blocks);
}

bool CamelliaEcb::decipher(const uint8_t* in, uint8_t* out, size_t blocks) const {
  return run(decipher_, in, out, blocks);
}

bool CamelliaEcb::run(evp_cipher_ctx_st* context, const uint8_t* in, uint8_t* out, size_t blocks) const {
  if (blocks == 0) return true;
  // OpenSSL takes the length as an int, so a block count whose byte length would overflow it is
  // refused before the multiplication.
  if (blocks > INT_MAX / kCamelliaBlock) return false;
  const int length = static_cast<int>(blocks * kCamelliaBlock);
  // An EVP context can't be used by two threads at once. The one lock serves both directions, so
  // enciphering also waits for deciphering.
  std::lock_guard guard(lock_);
  // Whole blocks without padding leave nothing pending in the context, so one update is the
  // whole operation and the context is ready for the next.
  int produced = 0;
  return EVP_CipherUpdate(context, out, &produced, in, length) == 1 && produced == length;
}

}  // namespace qelta::dlm::v2t
