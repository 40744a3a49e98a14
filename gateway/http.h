// /metrics (Prometheus text format) and /health on a loopback address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metrics.h"
#include "store.h"

namespace qelta::gateway {

// The /health document: "status" is "ok", or "degraded" with a reason for each device that is
// offline, an MQTT broker that is not reached, a sink whose backlog passes `backlog_limit` and
// polls paused while the store refuses; then the counts.
std::string health_document(Metrics& metrics, Store& store, const std::vector<std::string>& sinks,
                            int64_t backlog_limit);

class HttpEndpoint {
 public:
  // /health always answers 200: the document says whether anything is wrong.
  HttpEndpoint(Metrics& metrics, Store& store, std::vector<std::string> sinks, int64_t backlog_limit);
  ~HttpEndpoint();
  // Binds and serves on a thread of its own; false when the address or port is refused.
  bool start(const std::string& address, int port);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelta::gateway
