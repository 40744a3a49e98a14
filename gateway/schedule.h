// What a channel's worker does next, as pure functions of the time it is given: when to open the
// channel (again), which device to poll and when, whether to set a device's clock, when a device
// counts as silent and when the channel is to be opened again. No I/O and no clock of its own:
// the worker asks, does the I/O, and tells the schedule what came of it.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "clock.h"
#include "config.h"

namespace qelta::gateway {

// Whether a status says that the channel itself is lost (rather than one device silent), so that
// it is closed and opened again.
bool reopens_channel(int32_t status);

// Capped exponential back-off with jitter. The n-th wait in a row is drawn evenly from
// [3/4 b, b] with b = min(max_ms, min_ms * 2^(n-1)): never longer than the configured cap, never
// shorter than three quarters of the floor, and channels that failed together (a switch
// restarting) spread their retries over a quarter of the wait. reset() starts again at the floor.
class Backoff {
 public:
  Backoff(int min_ms, int max_ms, uint64_t seed);
  // The time of the next try after a failure at `now`; the base doubles for the one after.
  Time next(Time now);
  void reset();

 private:
  int min_ms_, max_ms_, base_ms_;
  std::mt19937_64 random_;
};

// One device's place in the schedule.
struct DeviceSchedule {
  Time due{};        // its next poll
  Time clock_due{};  // its next clock setting
  int failures = 0;  // failed polls in a row on this connection
  bool silent = false;
};

// What one poll came to for its device.
enum class Verdict {
  Answered,      // answered, as before
  AnswersAgain,  // answered after being silent
  Failed,        // failed, polled again at its interval
  BecameSilent,  // failed once too often: polled on the silent schedule from now on
  StillSilent,   // failed while silent
};

class ChannelSchedule {
 public:
  struct Step {
    enum Kind { Open, Wait, Poll } kind;
    Time at;            // Open and Wait: not before this time
    size_t device = 0;  // Poll: the device's index on the channel
  };
  struct Outcome {
    Verdict verdict;
    bool reopen = false;    // close the channel and open it again after the back-off
    int64_t round_us = -1;  // >= 0 when this poll completed a round over every device
  };

  ChannelSchedule(const Config& config, const Channel& channel, uint64_t seed);

  Step next(Time now) const;
  bool open() const { return open_; }
  // The channel opened at `now`: every device is due at once. When the connection before was
  // lost (it failed, the peer closed, it did not open), the devices' failures start again, so
  // that the polls lost with it do not count against a device on the new one; when it was closed
  // because every device failed in turn, they count on.
  void opened(Time now);
  // Opening failed at `now`: the next try waits for the back-off.
  void open_failed(Time now);
  // The device is not polled before `until` (its events wait for the store).
  void hold(size_t device, Time until) { devices_[device].due = until; }
  bool clock_due(size_t device, Time now) const;
  void clock_set(size_t device, Time now);
  // A poll of `device` that started at `started` and ended at `finished` with `status`;
  // `peer_closed`: the connection was found closed afterwards, whatever the poll's status said.
  Outcome polled(size_t device, int32_t status, bool peer_closed, Time started, Time finished);
  const DeviceSchedule& device(size_t index) const { return devices_[index]; }
  Time open_due() const { return open_due_; }

 private:
  const Config& config_;
  const Channel& channel_;
  std::vector<DeviceSchedule> devices_;
  Backoff backoff_;
  bool open_ = false;
  Time open_due_{};
  int channel_failures_ = 0;  // failed polls in a row over every device of the channel
  bool connection_lost_ = true;
  std::vector<bool> served_;
  size_t served_count_ = 0;
  Time round_start_{};
};

}  // namespace qelta::gateway
