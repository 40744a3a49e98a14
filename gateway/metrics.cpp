/*
 * Keeps the gateway's counts and renders them as Prometheus text. Devices and channels are added
 * while the gateway starts; from then on the lists stay as they are and workers update the states
 * through the references they were given. record_poll() and record_unreachable() also detect a
 * change of status or online state and mark it through changed(). prometheus() reads the same
 * states while workers write: atomics one by one, the map of failures under the device's lock.
 */
#include "metrics.h"

#include <cstdio>

#include "qelta.h"
#include "store.h"

namespace qelta::gateway {

// Each state is allocated on its own: it holds atomics and a mutex, which can't be moved, and the
// reference returned must stay valid while the vector grows. There is no lock here, so adding must
// end before other threads read the list.
DeviceState& Metrics::add_device(const std::string& id, const std::string& family, const std::string& channel) {
  devices_.push_back(std::make_unique<DeviceState>());
  auto& d = *devices_.back();
  d.id = id;
  d.family = family;
  d.channel = channel;
  return d;
}

ChannelState& Metrics::add_channel(const std::string& name) {
  channels_.push_back(std::make_unique<ChannelState>());
  channels_.back()->name = name;
  return *channels_.back();
}

void Metrics::record_poll(DeviceState& d, int32_t status, int64_t latency_us, size_t events, bool online) {
  d.polls.fetch_add(1);
  d.events.fetch_add(events);
  d.last_latency_us.store(latency_us);
  if (status != 0) {
    d.failures.fetch_add(1);
    std::lock_guard<std::mutex> g(d.lock);
    ++d.failures_by_status[status];
  }
  // Each exchange is made, so that the first poll (failed or not) also marks the device polled.
  const bool status_changed = d.last_status.exchange(status) != status;
  const bool online_changed = d.online.exchange(online) != online;
  const bool first = !d.polled.exchange(true);
  // first matters when nothing else seems to have changed: a first poll with status 0 and online
  // false equals the initial values, yet still has to be announced.
  if (status_changed || online_changed || first) changed(d);
  // Finds the first bound not below the duration: 30000 us is 0.03 s, past 0.005, 0.01 and 0.025,
  // so slot 3 (0.05) counts it. A duration equal to a bound belongs to that bound, and 40 s passes
  // all twelve and lands in the extra last slot.
  size_t bucket = 0;
  while (bucket < kBuckets.size() && static_cast<double>(latency_us) / 1e6 > kBuckets[bucket]) ++bucket;
  latency_buckets_[bucket].fetch_add(1);
  latency_sum_us_.fetch_add(static_cast<uint64_t>(latency_us));
  latency_count_.fetch_add(1);
}

// Leaves polls, failures and latency alone, as no poll took place. Repeating the same status for a
// device already offline and polled changes nothing, so a channel that stays down with one status
// is announced once.
void Metrics::record_unreachable(DeviceState& d, int32_t status) {
  const bool status_changed = d.last_status.exchange(status) != status;
  const bool online_changed = d.online.exchange(false);
  const bool first = !d.polled.exchange(true);
  if (status_changed || online_changed || first) changed(d);
}

void Metrics::changed(DeviceState& d) {
  // The device's version moves before the shared total. In the other order a reader could note the
  // new total, find no device changed, and not look again until the next change.
  d.version.fetch_add(1);
  status_changes.fetch_add(1);
}

namespace {

void line(std::string& out, const char* name, const std::string& labels, double value) {
  char number[64];
  // 17 significant digits give a double back exactly and keep large counters whole: 1234567 stays
  // 1234567, where %g would print 1.23457e+06.
  std::snprintf(number, sizeof number, "%.17g", value);
  out += name;
  if (!labels.empty()) out += "{" + labels + "}";
  out += " ";
  out += number;
  out += "\n";
}

void help(std::string& out, const char* name, const char* type, const char* text) {
  out += std::string("# HELP ") + name + " " + text + "\n# TYPE " + name + " " + type + "\n";
}

// Label values are device and channel names ([A-Za-z0-9_.-]), status names and numbers.
std::string device_labels(const DeviceState& d) {
  return "device=\"" + d.id + "\",family=\"" + d.family + "\",channel=\"" + d.channel + "\"";
}

}  // namespace

std::string Metrics::prometheus(Store& store, const std::vector<std::string>& sinks) {
  std::string out;
  help(out, "qelta_gateway_polls_total", "counter", "Polls made, per device.");
  for (const auto& d : devices_) line(out, "qelta_gateway_polls_total", device_labels(*d), double(d->polls.load()));
  help(out, "qelta_gateway_events_total", "counter", "Events received and stored, per device.");
  for (const auto& d : devices_) line(out, "qelta_gateway_events_total", device_labels(*d), double(d->events.load()));
  help(out, "qelta_gateway_poll_failures_total", "counter", "Failed polls, per device and status code.");
  for (const auto& d : devices_) {
    std::lock_guard<std::mutex> g(d->lock);
    for (const auto& [code, n] : d->failures_by_status)
      line(out, "qelta_gateway_poll_failures_total",
           device_labels(*d) + ",status=\"" + std::to_string(code) + "\",status_name=\"" + qeltaStatusName(code) + "\"",
           double(n));
  }
  help(out, "qelta_gateway_device_online", "gauge", "1 while the device answers its polls.");
  for (const auto& d : devices_) line(out, "qelta_gateway_device_online", device_labels(*d), d->online ? 1 : 0);
  help(out, "qelta_gateway_poll_latency_last_seconds", "gauge", "Duration of the device's last poll.");
  for (const auto& d : devices_)
    line(out, "qelta_gateway_poll_latency_last_seconds", device_labels(*d), double(d->last_latency_us.load()) / 1e6);
  help(out, "qelta_gateway_poll_latency_seconds", "histogram", "Duration of polls, every device.");
  uint64_t cumulative = 0;
  for (size_t i = 0; i <= kBuckets.size(); ++i) {
    // Slots hold separate counts, while the format wants each bucket to include the smaller ones:
    // slots of 2, 0 and 5 are written as 2, 2 and 7. The loop runs one past the bounds for +Inf.
    cumulative += latency_buckets_[i].load();
    char le[32];
    if (i < kBuckets.size())
      std::snprintf(le, sizeof le, "%g", kBuckets[i]);
    else
      std::snprintf(le, sizeof le, "+Inf");
    line(out, "qelta_gateway_poll_latency_seconds_bucket", std::string("le=\"") + le + "\"", double(cumulative));
  }
  line(out, "qelta_gateway_poll_latency_seconds_sum", "", double(latency_sum_us_.load()) / 1e6);
  line(out, "qelta_gateway_poll_latency_seconds_count", "", double(latency_count_.load()));
  help(out, "qelta_gateway_channel_connected", "gauge", "1 while the channel is open.");
  for (const auto& c : channels_)
    line(out, "qelta_gateway_channel_connected", "channel=\"" + c->name + "\"", c->connected ? 1 : 0);
  help(out, "qelta_gateway_channel_connects_total", "counter", "Times the channel was opened.");
  for (const auto& c : channels_)
    line(out, "qelta_gateway_channel_connects_total", "channel=\"" + c->name + "\"", double(c->connects.load()));
  help(out, "qelta_gateway_channel_open_failures_total", "counter", "Opens of the channel that failed.");
  for (const auto& c : channels_)
    line(out, "qelta_gateway_channel_open_failures_total", "channel=\"" + c->name + "\"",
         double(c->open_failures.load()));
  help(out, "qelta_gateway_round_seconds", "gauge", "Time the channel took for its last round over every device.");
  for (const auto& c : channels_)
    line(out, "qelta_gateway_round_seconds", "channel=\"" + c->name + "\"", double(c->last_round_us.load()) / 1e6);
  help(out, "qelta_gateway_stored_events_total", "counter", "Events written to the store.");
  line(out, "qelta_gateway_stored_events_total", "", double(stored_events.load()));
  help(out, "qelta_gateway_store_failures_total", "counter",
       "Store writes that failed (their events are kept and retried).");
  line(out, "qelta_gateway_store_failures_total", "", double(store_failures.load()));
  help(out, "qelta_gateway_store_depth", "gauge", "Stored events a sink has not yet delivered.");
  // The depth is asked of the store each time the text is made, not counted here.
  for (const auto& s : sinks) line(out, "qelta_gateway_store_depth", "sink=\"" + s + "\"", double(store.depth(s)));
  help(out, "qelta_gateway_published_total", "counter", "Events the broker acknowledged.");
  line(out, "qelta_gateway_published_total", "", double(published.load()));
  help(out, "qelta_gateway_broker_connected", "gauge", "1 while the MQTT connection is up.");
  line(out, "qelta_gateway_broker_connected", "", broker_connected ? 1 : 0);
  return out;
}

}  // namespace qelta::gateway
