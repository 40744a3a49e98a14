// /metrics (Prometheus text format) and /health on a loopback address, and the site's page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "metrics.h"
#include "store.h"

namespace qelta::gateway {

class HttpEndpoint {
 public:
  HttpEndpoint(Metrics& metrics, Store& store, std::vector<std::string> sinks);
  ~HttpEndpoint();
  // Also serves the site's page and its API (site_api.h); before start().
  void serve_site(const Config& config);
  // Binds and serves on a thread of its own; false when the address or port is refused.
  bool start(const std::string& address, int port);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelta::gateway
