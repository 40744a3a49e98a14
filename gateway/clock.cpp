/*
 * Supplies real time from the machine's steady and system clocks, and virtual time from one atomic
 * count of microseconds. Both virtual readings derive from that count, so they advance together,
 * and a virtual wait raises it instead of blocking. The stopper waits through whichever clock it
 * was given, with its own lock and condition variable.
 */
#include "clock.h"

namespace qelta::gateway {

namespace {

class SystemClock : public Clock {
 public:
  Time now() override { return std::chrono::steady_clock::now(); }
  int64_t wall_ms() override {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time until,
                  const std::function<bool()>& done) override {
    return cv.wait_until(lock, until, done);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

int64_t now_ms() { return system_clock().wall_ms(); }

namespace {
const Time kStart = Time{} + std::chrono::hours(1);
}

VirtualClock::VirtualClock(int64_t wall_start_ms) : wall_start_ms_(wall_start_ms) {}

Time VirtualClock::now() { return kStart + std::chrono::microseconds(elapsed_us_.load()); }

int64_t VirtualClock::wall_ms() { return wall_start_ms_ + elapsed_us_.load() / 1000; }

bool VirtualClock::wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, Time until,
                              const std::function<bool()>& done) {
  if (done()) return true;
  const int64_t target = std::chrono::duration_cast<std::chrono::microseconds>(until - kStart).count();
  int64_t current = elapsed_us_.load();
  // A failed exchange reloads `current`, so the loop tests again: if another thread has already
  // moved the time past `target`, it ends without turning it back.
  while (target > current && !elapsed_us_.compare_exchange_weak(current, target)) {
  }
  return done();
}

void VirtualClock::advance(milliseconds time) {
  elapsed_us_.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
}

milliseconds VirtualClock::elapsed() { return milliseconds(elapsed_us_.load() / 1000); }

void Stopper::stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopped_ = true;
  }
  cv_.notify_all();
}

void Stopper::notify() {
  {
    std::lock_guard<std::mutex> g(lock_);
    ++notified_;
  }
  cv_.notify_all();
}

bool Stopper::wait_until(Time until, const std::function<bool()>& also) {
  std::unique_lock<std::mutex> g(lock_);
  // Taken under the lock, so a notify() after this point ends the wait, while one that came before
  // it is not remembered.
  const uint64_t seen = notified_;
  clock_.wait_until(g, cv_, until, [&] { return stopped_.load() || notified_ != seen || (also && also()); });
  return stopped_.load();
}

}  // namespace qelta::gateway
