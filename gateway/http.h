// /metrics (Prometheus text format) and /health, and the site's page, over HTTP on a loopback
// address or over TLS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "metrics.h"
#include "store.h"

namespace qelta::gateway {

// The /health document: "status" is "ok", or "degraded" with a reason for each device that is
// offline, an MQTT broker that is not reached, a sink whose backlog passes `backlog_limit` and
// polls paused while the store refuses; then the counts.
std::string health_document(Metrics& metrics, Store& store, const std::vector<std::string>& sinks,
                            int64_t backlog_limit);

class CardSync;

class HttpEndpoint {
 public:
  // /health always answers 200: the document says whether anything is wrong.
  HttpEndpoint(Metrics& metrics, Store& store, std::vector<std::string> sinks, int64_t backlog_limit);
  ~HttpEndpoint();
  // Serves /metrics, /health, the site's page and its API (site_api.h) on the configuration's
  // address and port, over TLS when it gives a certificate, on a thread of its own; false with
  // the reason when the certificate or the address is refused.
  bool start(const Config& config, std::string& error);
  // The card lists' states, shown with the devices on the page.
  void show_cards(CardSync* cards);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelta::gateway
