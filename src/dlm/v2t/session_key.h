// The process-wide V2T session: the derivation settings and the one key schedule that every
// channel and every reader shares.
//
// There is no key until the first start-encryption request of the process. Each start replaces
// the schedule as a whole: an exchange takes the schedule once and enciphers its request and
// deciphers its reply with it, so it uses one whole key, old or new, whatever another thread
// starts meanwhile. A schedule is wiped when the last exchange holding it lets it go, and the
// one in force when the library is unloaded.
#pragma once

#include <cstdint>
#include <memory>

#include "core/status.h"
#include "dlm/v2t/camellia.h"
#include "dlm/v2t/derivation.h"

namespace qelta::dlm::v2t {

// Every byte of the seed block holds the seed value.
struct Derivation {
  uint8_t seed_value;
  Permutation permutation;
};

// The defaults; include/qelta.h documents them for integrators whose readers are set up alike.
inline constexpr Derivation kDefaultDerivation{0xDE, {1, 7, 4, 9, 5, 6, 10, 2, 11, 0, 8, 3}};

// Seed value 0..255; 12 permutation entries (see is_permutation), or null to keep the current
// ones. Anything else 1009 and nothing changes. Takes effect at the next start.
core::Status set_derivation(int32_t seed_value, const uint8_t* permutation);
Derivation derivation();

// Derives the key from `seed_block` and puts its schedule in force. 1110 when the cipher cannot
// be set up (the schedule in force stays).
core::Status start_session(const uint8_t* seed_block, const Permutation& permutation);

// The schedule in force, or null before the first start.
std::shared_ptr<const CamelliaEcb> session_schedule();

// Back to no key, as when the library was loaded (the schedule is let go and so wiped). The
// library never does this on its own; tests that need a process without a session use it.
void end_session();

}  // namespace qelta::dlm::v2t
