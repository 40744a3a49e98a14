#include "http.h"

#include <httplib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "site_access.h"
#include "site_api.h"

namespace qelta::gateway {

struct HttpEndpoint::Impl {
  Metrics& metrics;
  Store& store;
  std::vector<std::string> sinks;
  int64_t backlog_limit;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::unique_ptr<SiteApi> site;
};

std::string health_document(Metrics& metrics, Store& store, const std::vector<std::string>& sinks,
                            int64_t backlog_limit) {
  nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
  size_t online = 0, polled = 0;
  for (const auto& d : metrics.devices()) {
    online += d->online ? 1 : 0;
    polled += d->polled ? 1 : 0;
    if (d->polled && !d->online) reasons.push_back("device " + d->id + " offline");
  }
  const bool mqtt = std::find(sinks.begin(), sinks.end(), "mqtt") != sinks.end();
  if (mqtt && !metrics.broker_connected) reasons.push_back("broker unreachable");
  nlohmann::ordered_json backlog = nlohmann::ordered_json::object();
  for (const auto& s : sinks) {
    const int64_t depth = store.depth(s);
    backlog[s] = depth;
    if (depth > backlog_limit)
      reasons.push_back("sink " + s + " backlog " + std::to_string(depth) + " above " + std::to_string(backlog_limit));
  }
  if (metrics.polls_paused) reasons.push_back("store refusing events: polls paused");
  nlohmann::ordered_json j;
  j["status"] = reasons.empty() ? "ok" : "degraded";
  j["reasons"] = reasons;
  j["devices"] = metrics.devices().size();
  j["polled"] = polled;
  j["online"] = online;
  j["broker_connected"] = mqtt && metrics.broker_connected.load();
  j["backlog"] = backlog;
  j["last_seq"] = store.last_seq();
  j["store_failures"] = metrics.store_failures.load();
  j["held_events"] = metrics.held_events.load();
  return j.dump();
}

HttpEndpoint::HttpEndpoint(Metrics& metrics, Store& store, std::vector<std::string> sinks, int64_t backlog_limit)
    : impl_(new Impl{metrics, store, std::move(sinks), backlog_limit, {}, {}, {}}) {}

HttpEndpoint::~HttpEndpoint() { stop(); }

bool HttpEndpoint::start(const Config& config, std::string& error) {
  Impl& i = *impl_;
  if (config.http_tls()) {
    i.server = std::make_unique<httplib::SSLServer>(
        [&](SSL_CTX& ctx) { return load_tls_files(&ctx, config.http_cert_file, config.http_key_file, error); });
    if (!i.server->is_valid()) return false;
  } else {
    i.server = std::make_unique<httplib::Server>();
  }
  i.server->Get("/metrics", [&i](const httplib::Request&, httplib::Response& res) {
    res.set_content(i.metrics.prometheus(i.store, i.sinks), "text/plain; version=0.0.4");
  });
  i.server->Get("/health", [&i](const httplib::Request&, httplib::Response& res) {
    res.set_content(health_document(i.metrics, i.store, i.sinks, i.backlog_limit), "application/json");
  });
  i.site = std::make_unique<SiteApi>(config, i.metrics, i.store, i.sinks);
  i.site->install(*i.server);
  if (!i.server->bind_to_port(config.http_address.c_str(), config.http_port)) {
    error = "the address or port is refused";
    return false;
  }
  i.thread = std::thread([&i] { i.server->listen_after_bind(); });
  return true;
}

void HttpEndpoint::show_cards(CardSync* cards) {
  if (impl_->site) impl_->site->show_cards(cards);
}

void HttpEndpoint::stop() {
  if (impl_->thread.joinable()) {
    impl_->site->stop();
    impl_->server->stop();
    impl_->thread.join();
  }
}

}  // namespace qelta::gateway
