// The requests a simulated device received, for tests and the gateway's site to inspect: the last
// N of them (a setting, default 4096), the oldest dropped and counted, so that a device serving a
// long site or benchmark run does not grow without bound. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace qelta::sim {

constexpr size_t kDefaultRequestLogLimit = 4096;

// How many requests every device's log keeps (at least 1); applies from the next request logged.
void set_request_log_limit(size_t limit);
size_t request_log_limit();

template <class Entry>
class RequestLog {
 public:
  void add(Entry entry) {
    std::lock_guard<std::mutex> g(lock_);
    entries_.push_back(std::move(entry));
    for (const size_t limit = request_log_limit(); entries_.size() > limit; ++dropped_) entries_.pop_front();
  }
  // The requests kept, oldest first.
  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return {entries_.begin(), entries_.end()};
  }
  // How many older requests were dropped to keep the limit.
  size_t dropped() const {
    std::lock_guard<std::mutex> g(lock_);
    return dropped_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    dropped_ = 0;
  }

 private:
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
  size_t dropped_ = 0;
};

}  // namespace qelta::sim
