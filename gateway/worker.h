// One worker per channel: the devices on a bus share it and are polled in turn, channels run in
// parallel. A worker opens its channel (again, with capped exponential back-off, when it fails),
// sets each device's clock at start and once a day, polls each device at its interval and
// stores the events of a poll before it polls that device again. A device that stops answering
// is polled on the slower silent schedule, so that it costs the bus at most one time-out per
// round.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "config.h"
#include "metrics.h"
#include "store.h"

namespace qelta::gateway {

// Stop request shared by every thread: waits end early when it is given.
class Stopper {
 public:
  void stop() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  bool stopped() const { return stopped_.load(); }
  // True when stopped.
  bool wait_for(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_for(g, time, [&] { return stopped_.load(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::atomic<bool> stopped_{false};
};

// Workers open their channels before any of them polls: opening holds the library's channel
// table, and an exchange waiting behind many opens misses its reply. Waits at most `limit`.
class StartGate {
 public:
  explicit StartGate(size_t workers) : waiting_(workers) {}
  void opened_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    if (waiting_ > 0 && --waiting_ == 0) cv_.notify_all();
    cv_.wait_for(g, limit, [&] { return waiting_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  size_t waiting_;
};

// Whether a poll's status says that the channel itself is broken (rather than one device silent).
bool channel_failure(int32_t status);

struct ChannelCommands;

// Runs until `stopper` is stopped. serial_slot: the COM number a serial channel is mapped to.
// `commands` (may be null): the channel's command queue, served between two polls.
void run_channel(const Config& config, const Channel& channel, int serial_slot, Store& store, Metrics& metrics,
                 ChannelState& state, std::vector<DeviceState*> device_states, StartGate& gate, Stopper& stopper,
                 ChannelCommands* commands = nullptr);

}  // namespace qelta::gateway
