#include "http.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "site_api.h"

namespace qelta::gateway {

struct HttpEndpoint::Impl {
  Metrics& metrics;
  Store& store;
  std::vector<std::string> sinks;
  httplib::Server server;
  std::thread thread;
  std::unique_ptr<SiteApi> site;
};

HttpEndpoint::HttpEndpoint(Metrics& metrics, Store& store, std::vector<std::string> sinks)
    : impl_(new Impl{metrics, store, std::move(sinks), {}, {}, {}}) {
  Impl& i = *impl_;
  i.server.Get("/metrics", [&i](const httplib::Request&, httplib::Response& res) {
    res.set_content(i.metrics.prometheus(i.store, i.sinks), "text/plain; version=0.0.4");
  });
  i.server.Get("/health", [&i](const httplib::Request&, httplib::Response& res) {
    size_t online = 0, polled = 0;
    for (const auto& d : i.metrics.devices()) {
      online += d->online ? 1 : 0;
      polled += d->polled ? 1 : 0;
    }
    nlohmann::ordered_json j;
    j["status"] = "ok";
    j["devices"] = i.metrics.devices().size();
    j["polled"] = polled;
    j["online"] = online;
    j["last_seq"] = i.store.last_seq();
    j["store_failures"] = i.metrics.store_failures.load();
    res.set_content(j.dump(), "application/json");
  });
}

HttpEndpoint::~HttpEndpoint() { stop(); }

void HttpEndpoint::serve_site(const Config& config) {
  impl_->site = std::make_unique<SiteApi>(config, impl_->metrics, impl_->store, impl_->sinks);
  impl_->site->install(impl_->server);
}

bool HttpEndpoint::start(const std::string& address, int port) {
  if (!impl_->server.bind_to_port(address.c_str(), port)) return false;
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return true;
}

void HttpEndpoint::stop() {
  if (impl_->thread.joinable()) {
    if (impl_->site) impl_->site->stop();
    impl_->server.stop();
    impl_->thread.join();
  }
}

}  // namespace qelta::gateway
