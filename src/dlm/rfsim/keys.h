// The three fixed keys of the RF-SIM operations, settings of this implementation
// (qeltaSetRFSIMKeys), and a holder for the keys derived or deciphered during a call.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>

#include "dlm/rfsim/des.h"

namespace qelta::dlm::rfsim {

enum class FixedKey {
  KeyEncryption,  // deciphers the key cryptograms and the parameter blocks callers pass in
  Transport,      // the card key dlmRFSIMWriteKeyDefault authenticates with; secured polling
  DefaultCard,    // the key dlmRFSIMWriteKeyDefault loads; the MAC key of dlmRFSIMWriteCardSecurity
};

// Bytes wiped when they go out of scope: every key, session key and deciphered value of a call.
template <size_t N>
struct Wiped {
  uint8_t bytes[N] = {};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(bytes, N); }
  uint8_t* data() { return bytes; }
};
using Key = Wiped<kKey>;

// A copy of the key as set now.
void fixed_key(FixedKey which, Key& out);

// Sets the keys given (16 bytes each); a null pointer leaves that key as it is.
void set_fixed_keys(const uint8_t* key_encryption_key, const uint8_t* transport_key, const uint8_t* default_card_key);

}  // namespace qelta::dlm::rfsim
