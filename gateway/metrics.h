// What the gateway counts, per device and channel, and its text in the Prometheus exposition
// format. Workers write, the HTTP endpoint and the MQTT sink read; counters are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelta::gateway {

class Store;

struct DeviceState {
  std::string id, family, channel;
  std::atomic<uint64_t> polls{0}, events{0}, failures{0};
  std::atomic<int64_t> last_latency_us{0};
  std::atomic<int32_t> last_status{0};
  std::atomic<bool> online{false};
  std::atomic<bool> polled{false};   // answered or failed at least once
  std::atomic<uint64_t> version{0};  // moves when online or the status changes
  std::mutex lock;
  std::map<int32_t, uint64_t> failures_by_status;
};

struct ChannelState {
  std::string name;
  std::atomic<bool> connected{false};
  std::atomic<uint64_t> connects{0}, open_failures{0}, rounds{0};
  std::atomic<int64_t> last_round_us{0};
};

class Metrics {
 public:
  static constexpr std::array<double, 12> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

  DeviceState& add_device(const std::string& id, const std::string& family, const std::string& channel);
  ChannelState& add_channel(const std::string& name);
  void record_poll(DeviceState& device, int32_t status, int64_t latency_us, size_t events, bool online);
  // The device's channel did not open: offline with the open's status (a status to publish, no poll).
  void record_unreachable(DeviceState& device, int32_t status);

  const std::vector<std::unique_ptr<DeviceState>>& devices() const { return devices_; }
  std::atomic<uint64_t> store_failures{0};
  std::atomic<uint64_t> stored_events{0};
  std::atomic<uint64_t> published{0};
  std::atomic<bool> broker_connected{false};
  // Events the store refused, held in memory for the next commit, and whether polls wait for it.
  std::atomic<uint64_t> held_events{0};
  std::atomic<bool> polls_paused{false};
  // Moves after any device's version moved, so that a reader of every device's status looks
  // only when something changed.
  std::atomic<uint64_t> status_changes{0};

  std::string prometheus(Store& store, const std::vector<std::string>& sinks);

 private:
  void changed(DeviceState& device);
  std::vector<std::unique_ptr<DeviceState>> devices_;
  std::vector<std::unique_ptr<ChannelState>> channels_;
  std::array<std::atomic<uint64_t>, kBuckets.size() + 1> latency_buckets_{};
  std::atomic<uint64_t> latency_sum_us_{0};
  std::atomic<uint64_t> latency_count_{0};
};

}  // namespace qelta::gateway
