/*
 * Keeps the three fixed keys in one process-wide store, filled with the defaults on first use and
 * guarded by a mutex. Callers get copies through fixed_key, so a later qeltaSetRFSIMKeys doesn't
 * disturb a call already holding its key.
 */
#include "dlm/rfsim/keys.h"

#include <array>
#include <cstring>
#include <mutex>

#include "qelta.h"
#include "qelta/codecs.h"

namespace qelta::dlm::rfsim {
namespace {

// The values documented in qelta.h, in the order of FixedKey.
constexpr const char* kDefaults[] = {
    "3A7C19E25B40D68F0E91C4572BA8F316",
    "404142434445464748494A4B4C4D4E4F",
    "5C0E8B37D1A2694FF0367ACE1B9D2548",
};

// The constructor pairs kDefaults with keys by index, and FixedKey is cast to that same index, so
// the three orders must agree.
struct Store {
  std::mutex lock;
  std::array<std::array<uint8_t, kKey>, 3> keys{};
  Store() {
    for (size_t i = 0; i < keys.size(); ++i) core::hex_pairs_to_bytes(kDefaults[i], keys[i].data(), kKey);
  }
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

void fixed_key(FixedKey which, Key& out) {
  Store& s = store();
  std::lock_guard guard(s.lock);
  std::memcpy(out.bytes, s.keys[static_cast<size_t>(which)].data(), kKey);
}

void set_fixed_keys(const uint8_t* key_encryption_key, const uint8_t* transport_key, const uint8_t* default_card_key) {
  Store& s = store();
  // Held over the whole loop; a concurrent fixed_key therefore copies an old key or a new one,
  // never a mixture of bytes.
  std::lock_guard guard(s.lock);
  const uint8_t* given[] = {key_encryption_key, transport_key, default_card_key};
  for (size_t i = 0; i < s.keys.size(); ++i)
    if (given[i] != nullptr) std::memcpy(s.keys[i].data(), given[i], kKey);
}

}  // namespace qelta::dlm::rfsim

extern "C" QELTA_API int32_t QELTA_CALL qeltaSetRFSIMKeys(const unsigned char* key_encryption_key,
                                                          const unsigned char* transport_key,
                                                          const unsigned char* default_card_key) {
  qelta::dlm::rfsim::set_fixed_keys(key_encryption_key, transport_key, default_card_key);
  return QELTA_OK;
}
