// The gateway's one view of time. Everything that reads the time or waits goes through a Clock:
// the worker's schedule, the stopper, the start gate, the store's and the sinks' waits. The
// program runs on system_clock(); tests run a worker on a VirtualClock, where a wait moves the
// time on at once, so hours of polling take milliseconds and come out the same on every run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qelta::gateway {

using Time = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time, for schedules and waits.
  virtual Time now() = 0;
  // Host time in ms since the epoch (UTC), for event documents and the device clocks.
  virtual int64_t wall_ms() = 0;
  // Waits on `cv` (`lock` held by the caller) until `done()` holds or the time `until` is
  // reached; returns done(). Whoever makes done() true notifies `cv`.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time until,
                          const std::function<bool()>& done) = 0;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, milliseconds time,
                const std::function<bool()>& done) {
    return wait_until(lock, cv, now() + time, done);
  }
};

// The machine's clocks (steady and system).
Clock& system_clock();
// Host time now, in ms since the epoch: system_clock().wall_ms().
int64_t now_ms();

// Virtual time for tests. It starts at a fixed point and moves only when told (advance) or when
// someone waits: a wait whose condition does not hold moves the time to its end at once. Meant
// for one thread that waits (a worker run in the test's thread); other threads may read it.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t wall_start_ms = 1798761600000);  // 2027-01-01T00:00:00Z
  Time now() override;
  int64_t wall_ms() override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time until,
                  const std::function<bool()>& done) override;
  void advance(milliseconds time);
  // Time since the clock was made.
  milliseconds elapsed();

 private:
  const int64_t wall_start_ms_;
  std::atomic<int64_t> elapsed_us_{0};
};

// Stop request shared by threads: waits on it end early when it is given. notify() wakes the
// waiters without stopping, so that they look again at what else they wait for (queued work).
class Stopper {
 public:
  explicit Stopper(Clock& clock = system_clock()) : clock_(clock) {}
  void stop();
  void notify();
  bool stopped() const { return stopped_.load(); }
  // True when stopped; also ends early (false) once `also()` holds.
  bool wait_until(Time until, const std::function<bool()>& also = {});
  bool wait_for(milliseconds time) { return wait_until(clock_.now() + time); }
  Clock& clock() const { return clock_; }

 private:
  Clock& clock_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::atomic<bool> stopped_{false};
  uint64_t notified_ = 0;  // under lock_
};

}  // namespace qelta::gateway
