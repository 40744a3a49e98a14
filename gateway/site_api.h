// The site's page and its JSON API on the gateway's HTTP server: the site, its devices, the
// stored events (newest first, paged by sequence number), a stream of new events and status
// changes (Server-Sent Events), the audit trail, and the page itself (HTML, CSS and script
// embedded in the program). Everything is read-only; every answer carries a Content-Security-Policy
// that allows only the page's own script and style. With the login configured, every answer but
// /health, /metrics and the login page's own needs the session a login opens (POST /login, the
// one request that changes anything: it opens a session).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "config.h"
#include "metrics.h"
#include "site_access.h"
#include "store.h"

namespace httplib {
class Server;
}

namespace qelta::gateway {

class CardSync;

// The version of the API's answers (their "version" field); moves when a field changes meaning
// or goes away.
constexpr int kSiteApiVersion = 1;

class SiteApi {
 public:
  // `clock` times the sessions and the failed logins.
  SiteApi(const Config& config, Metrics& metrics, Store& store, std::vector<std::string> sinks,
          Clock& clock = system_clock());
  // Adds the page, the API, the login and the security headers to the server.
  void install(httplib::Server& server);
  // The card lists' states, shown with the devices (may come after install).
  void show_cards(CardSync* cards) { cards_ = cards; }
  // Ends every open stream (before the server stops).
  void stop();

  // A query's parameters checked; `error` names the parameter that was refused (public for tests).
  struct EventQuery {
    int64_t since = 0, before = 0;
    std::string device, card;
    int limit = 100;
  };
  static bool parse_event_query(const std::multimap<std::string, std::string>& params, EventQuery& out,
                                std::string& parameter, std::string& error);

 private:
  std::string site_json();
  std::string devices_json();
  std::string device_json(size_t index);

  const Config& config_;
  Metrics& metrics_;
  Store& store_;
  std::vector<std::string> sinks_;
  std::vector<const Device*> devices_;  // the configured device of each metrics entry
  int64_t started_ms_;
  void install_login(httplib::Server& server);

  Clock& clock_;
  PasswordHash login_hash_;
  LoginLimiter limiter_;
  Sessions sessions_;
  std::atomic<CardSync*> cards_{nullptr};
  std::atomic<bool> stopping_{false};
  std::atomic<int> streams_{0};
};

}  // namespace qelta::gateway
