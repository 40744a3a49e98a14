/*
 * Serves the site's page and its JSON API by turning the configuration, the metrics and the event
 * store into documents, and by registering the handlers that send them. install() sets up the
 * routes; with the login configured, install_login() adds a gate that runs before routing and asks
 * the session list about the request's cookie. Handlers run on the server's threads and share the
 * sessions, the login limiter, the count of open streams and the stop flag. A stream keeps its own
 * position in the store and compares device versions to find status changes, until the client
 * leaves, its session ends or stop() is called.
 */
#include "site_api.h"

#include <httplib.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "card_sync.h"
#include "clock.h"
#include "log.h"
#include "qelta.h"
#include "web_assets.h"

namespace qelta::gateway {

namespace {

using json = nlohmann::ordered_json;

// Only the page's own files: no inline script or style, no eval, nothing from elsewhere.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// Also sizes the server's thread pool in install(), so raising it adds threads.
constexpr int kMaxStreams = 32;
// The most events read from the store in one round of a stream; the rest follow in the next
// rounds.
constexpr int kStreamBatch = 500;
constexpr size_t kMaxBody = 4096;  // only the login has a body

// A time of 0 or less becomes null, so the page does not show it as a date in 1970.
json time_or_null(int64_t ms) { return ms > 0 ? json(utc_text(ms)) : json(nullptr); }

void send_json(httplib::Response& res, const std::string& body) {
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

// The one shape of every refusal made here. An empty `parameter` becomes null, for refusals that
// concern no single parameter. It returns nothing, so a handler can refuse and leave in one
// statement.
void refuse(httplib::Response& res, int status, const std::string& parameter, const std::string& error) {
  json j;
  j["version"] = kSiteApiVersion;
  j["error"] = error;
  j["parameter"] = parameter.empty() ? json(nullptr) : json(parameter);
  res.status = status;
  send_json(res, j.dump());
}

// A whole decimal number within [min, max], nothing around it.
bool whole_number(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  // The largest int64_t has 19 digits, so longer text cannot fit. `out` may already be overwritten
  // when the range test fails; callers must not use it after false.
  if (text.empty() || text.size() > 19) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && out >= min && out <= max;
}

bool device_id_text(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  // unsigned char matters: isalnum is undefined for the negative values a plain char can have with
  // non-ASCII bytes.
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// Each parameter at most once, and only the named ones; the first refused one named in `parameter`.
bool known_once(const httplib::Params& params, std::initializer_list<const char*> names, std::string& parameter,
                std::string& error) {
  // An empty list of names refuses any parameter, which is how the routes without parameters use
  // it. With "limit=5&limit=6" the first entry already counts two and "limit" is reported.
  for (auto it = params.begin(); it != params.end(); ++it) {
    bool known = false;
    for (const char* n : names) known = known || it->first == n;
    if (!known) {
      parameter = it->first;
      error = "unknown parameter";
      return false;
    }
    if (params.count(it->first) > 1) {
      parameter = it->first;
      error = "given more than once";
      return false;
    }
  }
  return true;
}

// With an id of 0 the id line is left out, so the browser's Last-Event-ID stays at the last stored
// event. The empty line at the end completes the event; a line break inside `data` would cut it
// short.
std::string sse_lines(const std::string& event, const std::string& data, int64_t id) {
  std::string out;
  if (id > 0) out += "id: " + std::to_string(id) + "\n";
  out += "event: " + event + "\ndata: " + data + "\n\n";  // documents are one line
  return out;
}

// The session cookie: for this site only, never to a script, never over plain HTTP, never with
// a request another site makes.
std::string session_set_cookie(const std::string& token, int64_t max_age_s) {
  // The "__Host-" prefix makes browsers insist on Secure, Path=/ and no Domain attribute; changing
  // one of these makes them drop the cookie. An empty token with a Max-Age of 0 deletes it, as the
  // logout does.
  return std::string(kSessionCookie) + "=" + token + "; Path=/; Max-Age=" + std::to_string(max_age_s) +
         "; HttpOnly; Secure; SameSite=Strict";
}

}  // namespace

// Keeps references to the configuration, metrics, store and clock, which must outlive this object.
// The session lifetime is widened to 64 bits before it is multiplied: 12 hours become 43200000 ms,
// and 597 hours would already overflow a 32-bit int.
SiteApi::SiteApi(const Config& config, Metrics& metrics, Store& store, std::vector<std::string> sinks, Clock& clock)
    : config_(config),
      metrics_(metrics),
      store_(store),
      sinks_(std::move(sinks)),
      started_ms_(now_ms()),
      clock_(clock),
      sessions_(static_cast<int64_t>(config.http_session_hours) * 3600000) {
  // The configuration was checked as it was loaded; a hash that does not parse opens nothing.
  std::string reason;
  // On failure login_hash_ keeps its empty key, which password_matches refuses for every password.
  if (config_.http_login()) parse_password_hash(config_.http_login_hash.value, login_hash_, reason);
  // The pointers lead into config_, so its channels and devices must not be moved or changed while
  // this object lives. emplace keeps the first device when an id occurs twice.
  std::unordered_map<std::string, const Device*> by_id;
  for (const auto& c : config_.channels)
    for (const auto& d : c.devices) by_id.emplace(d.id, &d);
  // devices_ runs parallel to metrics_.devices(): device_json uses one index for both, so their
  // order must stay the same. A device without configuration gets a null entry, which device_json
  // has to allow for.
  for (const auto& d : metrics_.devices()) {
    const auto it = by_id.find(d->id);
    devices_.push_back(it == by_id.end() ? nullptr : it->second);
  }
}

// known_once runs first, so the loop meets only the five known names, each once. On a refusal
// `out` may be partly filled.
bool SiteApi::parse_event_query(const std::multimap<std::string, std::string>& params, EventQuery& out,
                                std::string& parameter, std::string& error) {
  if (!known_once(params, {"since", "before", "device", "card", "limit"}, parameter, error)) return false;
  int64_t n = 0;
  for (const auto& [key, value] : params) {
    // Set before the value is checked, so that any refusal below already names its parameter.
    parameter = key;
    if (key == "since") {
      // The comma operator sets the error text and then returns false.
      if (!whole_number(value, 0, INT64_MAX, n)) return error = "must be a sequence number (0 or more)", false;
      out.since = n;
    } else if (key == "before") {
      if (!whole_number(value, 1, INT64_MAX, n)) return error = "must be a sequence number (1 or more)", false;
      out.before = n;
    } else if (key == "limit") {
      if (!whole_number(value, 1, 1000, n)) return error = "must be a whole number from 1 to 1000", false;
      out.limit = static_cast<int>(n);
    } else if (key == "device") {
      if (!device_id_text(value))
        return error = "must be a device id (letters, digits, '_', '-', '.', at most 64)", false;
      out.device = value;
    } else if (key == "card") {
      if (value.empty() || value.size() > 128) return error = "must be a card text of 1 to 128 bytes", false;
      out.card = value;
    }
  }
  // The loop left the last accepted name here; without this a success would still name a
  // parameter.
  parameter.clear();
  return true;
}

// Serves both the device list and the stream's status events, so the page gets the same document
// from either. The counters and times are read one by one while polling may go on, so they need
// not belong to the same instant.
std::string SiteApi::device_json(size_t index) {
  const DeviceState& d = *metrics_.devices()[index];
  const Device* c = devices_[index];
  // Read once, so that the number, its name and its class below agree even if the status changes
  // meanwhile.
  const int32_t status = d.last_status.load();
  json j;
  j["id"] = d.id;
  j["name"] = c != nullptr && !c->name.empty() ? c->name : d.id;
  j["family"] = d.family;
  j["address"] = c != nullptr ? json(c->address) : json(nullptr);
  j["channel"] = d.channel;
  j["tags"] = c != nullptr ? json(c->tags) : json::array();
  // offline: has not answered since the gateway started; silent: answered, then stopped.
  j["state"] = !d.polled ? "unknown" : d.online ? "online" : d.answered ? "silent" : "offline";
  j["status"] = status;
  j["status_name"] = qeltaStatusName(status);
  j["status_class"] = qeltaStatusClassName(qeltaStatusClass(status));
  j["since"] = time_or_null(d.since_ms.load());
  j["last_poll"] = time_or_null(d.last_poll_ms.load());
  j["last_event"] = time_or_null(d.last_event_ms.load());
  j["polls"] = d.polls.load();
  j["failures"] = d.failures.load();
  // Null until show_cards is called. Loading the pointer once makes the test and the call below
  // use the same value.
  CardSync* cards = cards_.load();
  j["cards"] = cards != nullptr ? cards->status(d.id) : json(nullptr);
  return j.dump();
}

// Joins the finished device documents as text instead of parsing them again.
std::string SiteApi::devices_json() {
  std::string out = "{\"version\":" + std::to_string(kSiteApiVersion) + ",\"devices\":[";
  for (size_t i = 0; i < metrics_.devices().size(); ++i) {
    if (i > 0) out += ',';
    out += device_json(i);
  }
  return out + "]}";
}

std::string SiteApi::site_json() {
  const int64_t now = now_ms();
  size_t online = 0;
  for (const auto& d : metrics_.devices()) online += d->online ? 1 : 0;
  // The deepest sink counts, not the sum: depths of 3 and 10 give 10, and no sinks give 0.
  int64_t backlog = 0;
  for (const auto& s : sinks_) backlog = std::max(backlog, store_.depth(s));
  json j;
  j["version"] = kSiteApiVersion;
  j["gateway"] = config_.gateway_id;
  j["site"] = config_.site;
  j["gateway_version"] = std::to_string(QELTA_VERSION_MAJOR) + "." + std::to_string(QELTA_VERSION_MINOR) + "." +
                         std::to_string(QELTA_VERSION_PATCH);
  j["time"] = utc_text(now);
  // Counted from the construction of this object and cut to whole seconds.
  j["uptime_s"] = (now - started_ms_) / 1000;
  j["broker"] =
      config_.mqtt.enabled ? json(metrics_.broker_connected.load() ? "connected" : "disconnected") : json(nullptr);
  j["backlog"] = backlog;
  j["last_seq"] = store_.last_seq();
  // A difference of sequence numbers: with the last at 1250 and the last before the minute at
  // 1238, it reports 12.
  j["events_last_minute"] = store_.last_seq() - store_.seq_before_time(now - 60000);
  j["devices"] = metrics_.devices().size();
  j["online"] = online;
  j["channels"] = config_.channels.size();
  j["login"] = config_.http_login();
  return j.dump();
}

void SiteApi::install(httplib::Server& server) {
  // Default headers go on every answer of this server, so the handlers need not repeat them.
  server.set_default_headers({{"Content-Security-Policy", kPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"}});
  // Each open stream holds a thread: room for them beside the other requests.
  server.new_task_queue = [] { return new httplib::ThreadPool(kMaxStreams + 8); };

  server.Get("/api/site", [this](const httplib::Request& req, httplib::Response& res) {
    std::string parameter, error;
    if (!known_once(req.params, {}, parameter, error)) return refuse(res, 400, parameter, error);
    send_json(res, site_json());
  });
  server.Get("/api/devices", [this](const httplib::Request& req, httplib::Response& res) {
    std::string parameter, error;
    if (!known_once(req.params, {}, parameter, error)) return refuse(res, 400, parameter, error);
    send_json(res, devices_json());
  });
  server.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    EventQuery q;
    std::string parameter, error;
    if (!parse_event_query(req.params, q, parameter, error)) return refuse(res, 400, parameter, error);
    // One more than asked tells whether older events remain.
    auto events = store_.newest(q.since, q.before, q.device, q.card, q.limit + 1);
    // With a limit of 100, 101 events are asked for. If 101 come, the extra one, the oldest, is
    // dropped and only its existence is reported.
    const bool more = events.size() > static_cast<size_t>(q.limit);
    if (more) events.pop_back();
    std::string out = "{\"version\":" + std::to_string(kSiteApiVersion) + ",\"events\":[";
    // The stored documents are JSON already and are inserted as they are.
    for (size_t i = 0; i < events.size(); ++i) out += (i > 0 ? "," : "") + events[i].doc;
    out += "],\"more\":";
    out += more ? "true" : "false";
    // The sequence number of the oldest event sent, to be given as `before` for the next page.
    // back() is valid here: `more` means at least two events came, as the limit is at least 1, and
    // one was dropped.
    out += ",\"before\":" + (more ? std::to_string(events.back().seq) : std::string("null")) + "}";
    send_json(res, out);
  });
  server.Get("/api/audit", [this](const httplib::Request& req, httplib::Response& res) {
    std::string parameter, error;
    if (!known_once(req.params, {"since", "limit"}, parameter, error)) return refuse(res, 400, parameter, error);
    // These defaults stand when the parameter is absent. The limit is at most 1000, so the cast to
    // int below loses nothing.
    int64_t since = 0, limit = 100;
    if (req.has_param("since") && !whole_number(req.get_param_value("since"), 0, INT64_MAX, since))
      return refuse(res, 400, "since", "must be a sequence number (0 or more)");
    if (req.has_param("limit") && !whole_number(req.get_param_value("limit"), 1, 1000, limit))
      return refuse(res, 400, "limit", "must be a whole number from 1 to 1000");
    const auto entries = store_.audit_after(0, since, static_cast<int>(limit));
    std::string out = "{\"version\":" + std::to_string(kSiteApiVersion) + ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i)
      out += (i > 0 ? "," : "") + std::string("{\"seq\":") + std::to_string(entries[i].seq) +
             ",\"entry\":" + entries[i].doc + "}";
    send_json(res, out + "]}");
  });
  server.Get("/api/stream", [this](const httplib::Request& req, httplib::Response& res) {
    std::string parameter, error;
    if (!known_once(req.params, {"after"}, parameter, error)) return refuse(res, 400, parameter, error);
    // Where to go on: a reconnecting browser's Last-Event-ID, else `after`, else from now.
    int64_t cursor = store_.last_seq();
    // The header wins because a reconnecting browser repeats the original address: a page opened
    // with after=40 that has received event 57 sends both, and must go on from 57.
    if (req.has_header("Last-Event-ID")) {
      if (!whole_number(req.get_header_value("Last-Event-ID"), 0, INT64_MAX, cursor))
        return refuse(res, 400, "Last-Event-ID", "must be a sequence number (0 or more)");
    } else if (req.has_param("after") && !whole_number(req.get_param_value("after"), 0, INT64_MAX, cursor)) {
      return refuse(res, 400, "after", "must be a sequence number (0 or more)");
    }
    // Counting first and testing the old value afterwards keeps two simultaneous requests from
    // sharing the last place. With 32 open, fetch_add returns 32, the count is taken back and the
    // request refused.
    if (streams_.fetch_add(1) >= kMaxStreams) {
      streams_.fetch_sub(1);
      return refuse(res, 503, "", "too many open streams");
    }
    struct State {
      int64_t cursor;
      uint64_t changes;
      std::vector<uint64_t> versions;
      bool opened = false;
      int idle = 0;
      std::string session;  // with the login: the stream ends with it (a logout, its expiry)
    };
    // Shared, because the provider below is called repeatedly after this handler has returned.
    auto state = std::make_shared<State>();
    state->cursor = cursor;
    // Stays empty without the login, which turns off the session check in the provider.
    if (config_.http_login()) state->session = session_cookie(req.get_header_value("Cookie"));
    // The baseline for status events: only devices whose version moves on from here are sent, so a
    // client gets the present state from /api/devices.
    state->changes = metrics_.status_changes.load();
    for (const auto& d : metrics_.devices()) state->versions.push_back(d->version.load());
    res.set_header("Cache-Control", "no-store");
    // Asks a reverse proxy that knows this header to pass events on at once instead of buffering
    // them.
    res.set_header("X-Accel-Buffering", "no");
    // httplib calls the first function again and again until it reports the end or returns false;
    // the second then runs, also after a broken connection, and gives back the place counted
    // above.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, state](size_t, httplib::DataSink& sink) {
          // False breaks the stream off; stop() sets the flag and wakes the waiting streams so
          // that they get here.
          if (stopping_) return false;
          // Checked in every round, so a logout or an expiry also ends streams that are already
          // open.
          if (!state->session.empty() && !sessions_.valid(state->session, clock_.wall_ms())) {
            sink.done();  // a clean end: the browser's next try meets the login
            return true;
          }
          std::string out;
          if (!state->opened) {
            // Sent at once, so that the browser knows the stream is open before anything happens.
            out = "retry: 1000\n: open\n\n";
            state->opened = true;
          }
          // The cursor follows each event, so the next round starts after the last one taken, even
          // when a batch was full.
          for (const auto& e : store_.after(state->cursor, kStreamBatch)) {
            out += sse_lines("event", e.doc, e.seq);
            state->cursor = e.seq;
          }
          // One counter spares comparing every device in a quiet round. It is read before the
          // versions, so a rise during the scan still differs from the saved value in the next
          // round and starts another scan.
          const uint64_t changes = metrics_.status_changes.load();
          if (changes != state->changes) {
            state->changes = changes;
            const auto& devices = metrics_.devices();
            for (size_t i = 0; i < devices.size(); ++i) {
              const uint64_t v = devices[i]->version.load();
              if (v == state->versions[i]) continue;
              state->versions[i] = v;
              out += sse_lines("status", device_json(i), 0);
            }
          }
          // `idle` grows only in rounds with nothing to send. 59 such rounds wait up to 250 ms
          // each; the 60th falls through to the comment line, so a quiet stream writes about every
          // 15 seconds.
          if (out.empty() && ++state->idle < 60) {
            // A status change does not wake the wait: it is looked at a quarter second later at most.
            store_.wait_after(state->cursor, 250);
            // Nothing was written, but true keeps the stream open and brings another call.
            return true;
          }
          // A comment now and then finds a browser that went away.
          if (out.empty()) out = ": idle\n\n";
          state->idle = 0;
          // A failed write returns false, which ends the stream for a client that is gone.
          return sink.write(out.data(), out.size());
        },
        [this](bool) { streams_.fetch_sub(1); });
  });
  // Must precede the general page route: httplib takes the first matching route, and the pattern
  // below matches /login too.
  if (config_.http_login()) install_login(server);
  // The pattern allows no second slash, so unknown paths under /api/ do not reach the embedded
  // files. It does match "/" alone.
  server.Get(R"(/[a-z0-9_.-]*)", [](const httplib::Request& req, httplib::Response& res) {
    const WebAsset* a = find_web_asset(req.path);
    if (a == nullptr) return refuse(res, 404, "", "no such page");
    // The browser may keep a copy but must ask again before using it, so a newer program's page is
    // not hidden by an old one.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->type);
  });
}

void SiteApi::install_login(httplib::Server& server) {
  using Answer = httplib::Server::HandlerResponse;
  // httplib itself refuses larger bodies, before a handler sees them.
  server.set_payload_max_length(kMaxBody);
  // Without a session only the login page and its files, /health and /metrics answer; a page
  // is sent to the login, the API refused.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Compared as whole paths: a new file that the login page needs must be added here, or it is
    // answered with a redirect to the login.
    for (const char* open : {"/health", "/metrics", "/login", "/login.js", "/site.css"})
      if (req.path == open) return Answer::Unhandled;
    // A request without the cookie yields an empty token, which valid() refuses. Unhandled passes
    // the request on to the normal routes.
    if (sessions_.valid(session_cookie(req.get_header_value("Cookie")), clock_.wall_ms())) return Answer::Unhandled;
    // rfind from position 0 tests only the start of the path. API calls get a 401 their script can
    // recognise, where a redirect would hand them the login page's HTML.
    if (req.method == "GET" && req.path.rfind("/api/", 0) != 0) {
      res.status = 303;
      res.set_header("Location", "/login");
      res.set_header("Cache-Control", "no-store");
    } else {
      refuse(res, 401, "", "log in first");
    }
    return Answer::Handled;
  });
  // Needs its own route because the embedded file is called /login.html, while the general route
  // looks the path up as it stands.
  server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
    const WebAsset* a = find_web_asset("/login.html");
    res.set_header("Cache-Control", "no-cache");
    res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->type);
  });
  server.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
    // JSON only: another site's page cannot send it without the browser asking first.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
      return refuse(res, 415, "", "send {\"password\": \"...\"} as application/json");
    // The false makes a syntax error give a discarded value instead of an exception, and
    // is_object() then refuses it. contains() must come before the access, as operator[] on a
    // const object needs the key to exist.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("password") || !body["password"].is_string())
      return refuse(res, 400, "password", "must be a text");
    // One reading serves the limiter, the session and the expiry in the answer, so they agree.
    const int64_t now = clock_.wall_ms();
    // Comes before the password check, so that a blocked client does not cost a key derivation
    // with its many iterations. Malformed requests were refused above and are not counted.
    if (const int64_t wait = limiter_.attempt(now); wait > 0) {
      log_warn("site login refused: too many failed logins", {{"from", req.remote_addr}});
      res.set_header("Retry-After", std::to_string(wait));
      return refuse(res, 429, "", "too many failed logins: try again in " + std::to_string(wait) + " s");
    }
    if (!password_matches(login_hash_, body["password"].get_ref<const std::string&>())) {
      log_warn("site login refused: wrong password", {{"from", req.remote_addr}});
      return refuse(res, 401, "password", "wrong password");
    }
    // Only after the password matched; a wrong one stays counted.
    limiter_.succeeded();
    const std::string token = sessions_.open(now);
    if (token.empty()) return refuse(res, 500, "", "no session: the random source failed");
    log_info("site login", {{"from", req.remote_addr}});
    // Max-Age is in seconds and the lifetime in milliseconds, so the cookie runs out together with
    // the session.
    res.set_header("Set-Cookie", session_set_cookie(token, sessions_.lifetime_ms() / 1000));
    json j;
    j["version"] = kSiteApiVersion;
    j["login"] = "ok";
    j["expires"] = utc_text(now + sessions_.lifetime_ms());
    send_json(res, j.dump());
  });
  // With the login configured the gate runs first, so a logout without a valid session gets its
  // 401. The session is removed on the server as well as the cookie in the browser, so a copied
  // token stops working too.
  server.Post("/logout", [this](const httplib::Request& req, httplib::Response& res) {
    sessions_.close(session_cookie(req.get_header_value("Cookie")));
    res.set_header("Set-Cookie", session_set_cookie("", 0));
    json j;
    j["version"] = kSiteApiVersion;
    j["login"] = "closed";
    send_json(res, j.dump());
  });
}

// The flag is set before the wake: a stream woken first could find it still unset and go back to
// waiting. This does not wait for the streams to finish.
void SiteApi::stop() {
  stopping_ = true;
  store_.wake();
}

}  // namespace qelta::gateway
