/*
 * Decides when one channel is opened and which of its devices is polled next, without doing I/O or
 * reading the clock itself. The caller asks next() for a step, carries it out and reports back
 * through opened(), open_failed() or polled(), which move the due times that the following next()
 * looks at. A lost channel clears open_, so that the steps return to Open, spaced by Backoff.
 */
#include "schedule.h"

#include <algorithm>

#include "qelta.h"

namespace qelta::gateway {

bool reopens_channel(int32_t status) {
  // The library's rule, and a channel the library no longer holds open (1004): either way the
  // channel is closed and opened again.
  return qeltaStatusClass(status) == QELTA_CLASS_CHANNEL || status == QELTA_ERR_CHANNEL;
}

Backoff::Backoff(int min_ms, int max_ms, uint64_t seed)
    : min_ms_(std::max(min_ms, 1)), max_ms_(std::max(max_ms, std::max(min_ms, 1))), base_ms_(min_ms_), random_(seed) {}

Time Backoff::next(Time now) {
  // The wait is drawn from the top quarter of the base, so channels with different seeds tend not
  // to retry in step: a base of 1000 gives 750 to 1000 ms, and the next base is 2000 if the
  // maximum allows.
  const int low = base_ms_ - base_ms_ / 4;
  std::uniform_int_distribution<int> draw(low, base_ms_);
  const int wait = draw(random_);
  // Comparing with half the maximum caps the base without the doubling ever overflowing.
  base_ms_ = base_ms_ > max_ms_ / 2 ? max_ms_ : base_ms_ * 2;
  return now + milliseconds(wait);
}

void Backoff::reset() { base_ms_ = min_ms_; }

ChannelSchedule::ChannelSchedule(const Config& config, const Channel& channel, uint64_t seed)
    : config_(config),
      channel_(channel),
      devices_(channel.devices.size()),
      backoff_(config.reconnect_min_ms, config.reconnect_max_ms, seed),
      served_(channel.devices.size(), false) {}

ChannelSchedule::Step ChannelSchedule::next(Time now) const {
  if (!open_) return {Step::Open, std::max(now, open_due_)};
  const auto first = std::min_element(devices_.begin(), devices_.end(),
                                      [](const DeviceSchedule& a, const DeviceSchedule& b) { return a.due < b.due; });
  const size_t index = static_cast<size_t>(first - devices_.begin());
  if (first->due > now) return {Step::Wait, first->due, index};
  return {Step::Poll, now, index};
}

void ChannelSchedule::opened(Time now) {
  open_ = true;
  backoff_.reset();
  channel_failures_ = 0;
  for (auto& d : devices_) {
    d.due = now;
    d.clock_due = now;
    // After a reopen forced by devices failing in a row the counts are kept, so a dead device
    // still reaches silent_after; after a lost connection they start again.
    if (connection_lost_) d.failures = 0;
  }
  connection_lost_ = false;
  std::fill(served_.begin(), served_.end(), false);
  served_count_ = 0;
  round_start_ = now;
}

void ChannelSchedule::open_failed(Time now) {
  open_ = false;
  connection_lost_ = true;
  open_due_ = backoff_.next(now);
}

bool ChannelSchedule::clock_due(size_t device, Time now) const { return devices_[device].clock_due <= now; }

void ChannelSchedule::clock_set(size_t device, Time now) { devices_[device].clock_due = now + std::chrono::hours(24); }

ChannelSchedule::Outcome ChannelSchedule::polled(size_t index, int32_t status, bool peer_closed, Time, Time finished) {
  DeviceSchedule& d = devices_[index];
  const Device& device = channel_.devices[index];
  Outcome out{Verdict::Answered};
  if (status == 0) {
    out.verdict = d.silent ? Verdict::AnswersAgain : Verdict::Answered;
    d.failures = 0;
    d.silent = false;
    channel_failures_ = 0;
    // Keeps to the interval but never falls due before the poll finished: due 1000, interval 500,
    // finished 1200 gives 1500; finished 1800 gives 1800, and missed polls are not made up.
    d.due = std::max(d.due + milliseconds(device.interval_ms), finished);
  } else {
    ++d.failures;
    ++channel_failures_;
    if (d.silent) {
      out.verdict = Verdict::StillSilent;
    } else if (d.failures >= config_.silent_after) {
      d.silent = true;
      out.verdict = Verdict::BecameSilent;
    } else {
      out.verdict = Verdict::Failed;
    }
    d.due = finished + milliseconds(d.silent ? config_.silent_retry_ms : device.interval_ms);
  }
  if (!served_[index]) {
    served_[index] = true;
    // A round ends once each device was polled at least once since it began; a device polled twice
    // in it counts once.
    if (++served_count_ == served_.size()) {
      out.round_us = std::chrono::duration_cast<std::chrono::microseconds>(finished - round_start_).count();
      std::fill(served_.begin(), served_.end(), false);
      served_count_ = 0;
      round_start_ = finished;
    }
  }
  // A broken channel, a peer that closed, or every device on it failing in turn (a TCP peer gone
  // away without a word): open again.
  const int all_failed = std::max<int>(2, static_cast<int>(devices_.size()));
  const bool lost = peer_closed || (status != 0 && reopens_channel(status));
  if (lost || (status != 0 && channel_.is_tcp() && channel_failures_ >= all_failed)) {
    out.reopen = true;
    connection_lost_ = lost;
    open_ = false;
    channel_failures_ = 0;
    open_due_ = backoff_.next(finished);
  }
  return out;
}

}  // namespace qelta::gateway
