#include "worker.h"

#include <algorithm>
#include <ctime>

#include "devices.h"
#include "log.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct DeviceRun {
  const Device* device = nullptr;
  DeviceState* state = nullptr;
  Origin origin;
  Clock::time_point due{};
  Clock::time_point clock_due{};
  int failures = 0;
  bool silent = false;
  bool session = false;
  std::vector<Event> unstored;  // taken from the device, not yet in the store
  int64_t unstored_ms = 0;
};

std::tm device_now(const std::string& zone) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (zone == "utc")
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  return tm;
}

Fields device_fields(const DeviceRun& r) {
  return {{"device", r.device->id}, {"family", family_name(r.device->family)}, {"channel", r.origin.channel}};
}

Fields with(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

bool channel_failure(int32_t status) { return qeltaStatusClass(status) == QELTA_CLASS_CHANNEL; }

void run_channel(const Config& config, const Channel& channel, int serial_slot, Store& store, Metrics& metrics,
                 ChannelState& state, std::vector<DeviceState*> device_states, StartGate& gate, Stopper& stopper) {
  std::vector<DeviceRun> runs(channel.devices.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& r = runs[i];
    r.device = &channel.devices[i];
    r.state = device_states[i];
    r.origin = {config.gateway_id, config.site,      r.device->id, family_name(r.device->family),
                channel.name,      r.device->address};
  }
  const Fields channel_fields = {{"channel", channel.name}};
  int backoff_ms = config.reconnect_min_ms;
  bool open = false;
  int32_t id = 0;
  int channel_failures = 0;  // polls in a row that failed, over every device of the channel
  std::vector<bool> served(runs.size(), false);
  size_t served_count = 0;
  Clock::time_point round_start = Clock::now();

  auto close = [&] {
    if (!open) return;
    for (auto& r : runs)
      if (r.session) end_session(*r.device, id, static_cast<uint32_t>(channel.timeout_ms));
    close_channel(channel, id);
    open = false;
    state.connected = false;
  };

  bool first_open = true;
  while (!stopper.stopped()) {
    if (!open) {
      const int32_t status = open_channel(channel, serial_slot, id);
      if (first_open) {
        first_open = false;
        gate.opened_and_wait(milliseconds(10000));
      }
      if (status != QELTA_OK) {
        state.open_failures.fetch_add(1);
        log_warn("channel not opened",
                 with(with(channel_fields, status_fields(status)), {{"retry_ms", std::to_string(backoff_ms)}}));
        for (auto& r : runs) {
          r.state->online = false;
          r.state->last_status = status;
          r.state->version.fetch_add(1);
        }
        if (stopper.wait_for(milliseconds(backoff_ms))) break;
        backoff_ms = std::min(backoff_ms * 2, config.reconnect_max_ms);
        continue;
      }
      open = true;
      state.connected = true;
      state.connects.fetch_add(1);
      backoff_ms = config.reconnect_min_ms;
      channel_failures = 0;
      log_info("channel open", channel_fields);
      const auto now = Clock::now();
      // Every device is tried at once on a new connection; one that stays silent goes back to
      // its slow schedule after this try.
      for (auto& r : runs) {
        r.session = false;
        r.clock_due = now;
        r.due = now;
      }
    }

    auto next = std::min_element(runs.begin(), runs.end(),
                                 [](const DeviceRun& a, const DeviceRun& b) { return a.due < b.due; });
    DeviceRun& r = *next;
    const auto now = Clock::now();
    if (r.due > now) {
      if (stopper.wait_for(std::chrono::duration_cast<milliseconds>(r.due - now) + milliseconds(1))) break;
      continue;
    }
    const Device& d = *r.device;
    const uint32_t timeout = static_cast<uint32_t>(d.timeout_ms > 0 ? d.timeout_ms : channel.timeout_ms);

    // Events taken from the device that the store refused come first: the device is not polled
    // again while they are only in memory.
    if (!r.unstored.empty()) {
      std::string error;
      if (!store.append(r.origin, r.unstored, r.unstored_ms, error)) {
        metrics.store_failures.fetch_add(1);
        log_error("store refused events", with(device_fields(r), {{"error", error}}));
        r.due = Clock::now() + milliseconds(1000);
        continue;
      }
      metrics.stored_events.fetch_add(r.unstored.size());
      r.unstored.clear();
    }

    const auto started = Clock::now();
    int32_t status = QELTA_OK;
    if (!r.session) {
      status = begin_session(d, id, timeout);
      r.session = status == QELTA_OK;
    }
    if (status == QELTA_OK && d.set_clock && has_clock(d.family) && config.device_clock != "off" &&
        r.clock_due <= started) {
      status = set_clock(d, id, timeout, device_now(config.device_clock));
      if (status == QELTA_OK) {
        r.clock_due = started + std::chrono::hours(24);
        log_info("clock set", device_fields(r));
      } else {
        log_warn("clock not set", with(device_fields(r), status_fields(status)));
      }
    }
    std::vector<Event> events;
    if (status == QELTA_OK) status = poll(d, id, timeout, events);
    const int64_t host_ms = now_ms();
    if (!events.empty()) {
      std::string error;
      if (store.append(r.origin, events, host_ms, error)) {
        metrics.stored_events.fetch_add(events.size());
      } else {
        metrics.store_failures.fetch_add(1);
        log_error("store refused events", with(device_fields(r), {{"error", error}}));
        r.unstored = std::move(events);
        r.unstored_ms = host_ms;
      }
    }
    const auto finished = Clock::now();
    const int64_t latency_us = std::chrono::duration_cast<std::chrono::microseconds>(finished - started).count();

    if (status == QELTA_OK) {
      if (r.silent) log_info("device answers again", device_fields(r));
      r.failures = 0;
      r.silent = false;
      channel_failures = 0;
      r.due = std::max(r.due + milliseconds(d.interval_ms), finished);
    } else {
      ++r.failures;
      ++channel_failures;
      if (!r.silent && r.failures >= config.silent_after) {
        r.silent = true;
        log_warn("device silent", with(with(device_fields(r), status_fields(status)),
                                       {{"retry_ms", std::to_string(config.silent_retry_ms)}}));
      } else if (!r.silent) {
        log_warn("poll failed", with(device_fields(r), status_fields(status)));
      }
      // The session (a login) is made again after a failure.
      if (d.family == Family::Zwl) r.session = false;
      // A reply that comes late must not pass for the next device's.
      if (!channel_failure(status)) {
        const int32_t dropped = drain_late_reply(id, 50, timeout);
        if (dropped > 0) log_warn("late reply dropped", with(device_fields(r), {{"bytes", std::to_string(dropped)}}));
      }
      r.due = finished + milliseconds(r.silent ? config.silent_retry_ms : d.interval_ms);
    }
    metrics.record_poll(*r.state, status, latency_us, r.unstored.empty() ? events.size() : 0, !r.silent);

    const size_t index = static_cast<size_t>(&r - runs.data());
    if (!served[index]) {
      served[index] = true;
      if (++served_count == runs.size()) {
        state.last_round_us = std::chrono::duration_cast<std::chrono::microseconds>(finished - round_start).count();
        state.rounds.fetch_add(1);
        std::fill(served.begin(), served.end(), false);
        served_count = 0;
        round_start = finished;
      }
    }

    // A broken channel, or every device on it failing in turn (a TCP peer gone away): open again.
    const int all_failed = std::max<int>(2, static_cast<int>(runs.size()));
    if (channel_failure(status) || (channel.is_tcp() && channel_failures >= all_failed)) {
      log_warn("channel closed for reopening", with(channel_fields, status_fields(status)));
      close();
      channel_failures = 0;
      if (stopper.wait_for(milliseconds(backoff_ms))) break;
      backoff_ms = std::min(backoff_ms * 2, config.reconnect_max_ms);
    }
  }
  close();
}

}  // namespace qelta::gateway
