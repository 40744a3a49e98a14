/*
 * Routes every pause and time query through one atomically swappable clock pointer, which starts
 * at the platform-backed clock.
 */
#include "core/clock.h"

#include <atomic>

#include "core/platform/platform.h"

namespace qelta::core {
namespace {

class SystemClock final : public Clock {
 public:
  void sleep_ms(uint32_t ms) override { platform::sleep_ms(ms); }
  int64_t now_ms() override { return platform::monotonic_ms(); }
  LocalTime local_time() override { return platform::local_time(); }
};

SystemClock system_clock;
std::atomic<Clock*> current{&system_clock};

}  // namespace

void sleep_ms(uint32_t ms) { current.load()->sleep_ms(ms); }
int64_t now_ms() { return current.load()->now_ms(); }
LocalTime local_time() { return current.load()->local_time(); }

// Only the pointer is swapped, so an installed clock must outlive its use; passing the returned
// one back undoes the change.
Clock* install_clock(Clock* clock) { return current.exchange(clock ? clock : &system_clock); }

}  // namespace qelta::core
