#include <chrono>
#include <mutex>

#include "core/platform/platform.h"

namespace qelta::core::platform {
namespace {

// Constant-initialised: it exists before any code of the library runs.
std::timed_mutex table_mutex;

}  // namespace

bool lock_table(uint32_t timeout_ms) { return table_mutex.try_lock_for(std::chrono::milliseconds(timeout_ms)); }

bool unlock_table() {
  table_mutex.unlock();
  return true;
}

}  // namespace qelta::core::platform
