#include "dlm/v2t/session_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <mutex>

namespace qelta::dlm::v2t {
namespace {

using core::Status;

// Made on first use. Its constructor initialises OpenSSL first, so that OpenSSL's clean-up at
// exit is registered before this object's destructor and runs after it: the schedule in force
// is freed, and so wiped, while OpenSSL is still there (also when the library is unloaded).
struct Session {
  Session() { OPENSSL_init_crypto(0, nullptr); }
  std::mutex lock;
  Derivation settings = kDefaultDerivation;
  std::shared_ptr<const CamelliaEcb> schedule;
};

Session& session() {
  static Session state;
  return state;
}

}  // namespace

Status set_derivation(int32_t seed_value, const uint8_t* permutation) {
  if (seed_value < 0 || seed_value > 0xFF) return Status::DataTooLong;
  if (permutation != nullptr && !is_permutation(permutation)) return Status::DataTooLong;
  Session& s = session();
  std::lock_guard guard(s.lock);
  s.settings.seed_value = static_cast<uint8_t>(seed_value);
  if (permutation != nullptr) std::copy(permutation, permutation + kIndexBits, s.settings.permutation.begin());
  return Status::Ok;
}

Derivation derivation() {
  Session& s = session();
  std::lock_guard guard(s.lock);
  return s.settings;
}

Status start_session(const uint8_t* seed_block, const Permutation& permutation) {
  Key key = derive_key(seed_block, permutation);
  std::shared_ptr<const CamelliaEcb> schedule = CamelliaEcb::make(key);
  wipe(key.data(), key.size());
  if (schedule == nullptr) return Status::SessionKey;
  Session& s = session();
  {
    std::lock_guard guard(s.lock);
    s.schedule.swap(schedule);
  }
  // `schedule` now holds the one replaced: wiped here, or by the last exchange still using it.
  return Status::Ok;
}

std::shared_ptr<const CamelliaEcb> session_schedule() {
  Session& s = session();
  std::lock_guard guard(s.lock);
  return s.schedule;
}

void end_session() {
  std::shared_ptr<const CamelliaEcb> replaced;
  Session& s = session();
  std::lock_guard guard(s.lock);
  s.schedule.swap(replaced);
}

}  // namespace qelta::dlm::v2t
