#include "sinks.h"

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "log.h"
#include "qelta.h"
#include "schedule.h"

namespace qelta::gateway {

namespace {
constexpr int kBatch = 500;
}

namespace {

class StdoutSink : public Sink {
 public:
  explicit StdoutSink(Store& store) : store_(store) {}
  const char* name() const override { return "stdout"; }
  void run(Stopper& stopper) override;

 private:
  Store& store_;
};

class MqttSink : public Sink {
 public:
  MqttSink(const Config& config, Store& store, Metrics& metrics, int64_t hold_after)
      : config_(config), store_(store), metrics_(metrics), hold_after_(hold_after) {}
  const char* name() const override { return "mqtt"; }
  void run(Stopper& stopper) override;

 private:
  const Config& config_;
  Store& store_;
  Metrics& metrics_;
  const int64_t hold_after_;  // < 0: no hold
  int64_t handed_on_ = 0;     // events published by this process
};

// A test's hook: QELTA_GATEWAY_TEST_HOLD_AFTER=N makes the MQTT sink stop handing events on
// after N of them (in this run of the gateway), so that a test knows that the rest is pending.
int64_t hold_after() {
  const char* text = std::getenv("QELTA_GATEWAY_TEST_HOLD_AFTER");
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  return *end == '\0' && n >= 0 ? n : -1;
}

}  // namespace

std::vector<std::unique_ptr<Sink>> make_sinks(const Config& config, Store& store, Metrics& metrics) {
  std::vector<std::unique_ptr<Sink>> sinks;
  if (config.stdout_sink) sinks.push_back(std::make_unique<StdoutSink>(store));
  if (config.mqtt.enabled) sinks.push_back(std::make_unique<MqttSink>(config, store, metrics, hold_after()));
  return sinks;
}

void StdoutSink::run(Stopper& stopper) {
  Store& store = store_;
  int64_t cursor = store.cursor(name());
  while (!stopper.stopped()) {
    const auto batch = store.after(cursor, kBatch);
    if (batch.empty()) {
      store.wait_after(cursor, 200);
      continue;
    }
    bool good = true;
    for (const auto& e : batch) good &= std::fprintf(stdout, "%s\n", e.doc.c_str()) > 0;
    good &= std::fflush(stdout) == 0;
    if (!good) {
      log_error("standard output refused events; trying again");
      if (stopper.wait_for(milliseconds(1000))) break;
      continue;
    }
    cursor = batch.back().seq;
    store.set_cursor(name(), cursor);
  }
}

std::string status_document(const DeviceState& d) {
  nlohmann::ordered_json j;
  j["device"] = d.id;
  j["family"] = d.family;
  j["state"] = d.online ? "online" : "offline";
  j["latency_ms"] = static_cast<double>(d.last_latency_us.load()) / 1000.0;
  j["status"] = d.last_status.load();
  j["status_name"] = qeltaStatusName(d.last_status.load());
  j["time"] = utc_text(now_ms());
  return j.dump();
}

namespace {

// One connection to the broker, made again from scratch after any failure, so that nothing the
// client library queued outlives it: what was not acknowledged is published again from the store.
class MqttLink {
 public:
  MqttLink(const Config& config, Metrics& metrics) : config_(config), metrics_(metrics) {}
  ~MqttLink() { drop(); }

  bool connected() const { return client_ != nullptr && connack_ == 0; }
  bool failed() const { return failed_; }

  // The will, login and TLS settings must be in place before mosquitto_connect. A false return can
  // leave the client allocated; the next connect or drop frees it.
  bool connect() {
    drop();
    const auto& m = config_.mqtt;
    // With a clean session the broker keeps nothing of an earlier connection; resending rests on
    // the store's cursor. The last argument comes back to the callbacks as self.
    client_ = mosquitto_new(m.client_id.c_str(), true, this);
    if (!client_) return false;
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(client_, static_cast<unsigned>(m.inflight));
    mosquitto_connect_callback_set(client_,
                                   [](mosquitto*, void* self, int rc) { static_cast<MqttLink*>(self)->connack_ = rc; });
    mosquitto_disconnect_callback_set(
        client_, [](mosquitto*, void* self, int) { static_cast<MqttLink*>(self)->failed_ = true; });
    mosquitto_publish_callback_set(
        client_, [](mosquitto*, void* self, int mid) { static_cast<MqttLink*>(self)->acked_.insert(mid); });
    const std::string offline = R"({"state":"offline"})";
    mosquitto_will_set(client_, gateway_topic().c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
    if (!m.username.empty())
      mosquitto_username_pw_set(client_, m.username.c_str(), m.password.present() ? m.password.value.c_str() : nullptr);
    if (m.tls) {
      const int rc =
          mosquitto_tls_set(client_, m.ca_file.c_str(), nullptr, m.cert_file.empty() ? nullptr : m.cert_file.c_str(),
                            m.key_file.empty() ? nullptr : m.key_file.c_str(), nullptr);
      if (rc != MOSQ_ERR_SUCCESS) {
        log_error("mqtt TLS set-up refused", {{"error", mosquitto_strerror(rc)}});
        return false;
      }
    }
    const int rc = mosquitto_connect(client_, m.host.c_str(), m.port, m.keepalive_s);
    if (rc != MOSQ_ERR_SUCCESS) {
      log_warn("broker not reached",
               {{"host", m.host}, {"port", std::to_string(m.port)}, {"error", mosquitto_strerror(rc)}});
      return false;
    }
    // Wait for the broker's answer to the connect.
    for (int i = 0; i < 100 && connack_ < 0 && !failed_; ++i)
      if (mosquitto_loop(client_, 50, 1) != MOSQ_ERR_SUCCESS) break;
    // The wait above is at most 100 passes of 50 ms, about 5 s. A connack_ still at -1 means that
    // no answer came; 0 is acceptance.
    if (connack_ != 0) {
      log_warn("broker refused the connection",
               {{"host", m.host},
                {"port", std::to_string(m.port)},
                {"reason", connack_ < 0 ? "no answer" : mosquitto_connack_string(connack_)}});
      return false;
    }
    const std::string online = R"({"state":"online"})";
    // Retained on the topic of the will, so it replaces an offline left by an earlier connection.
    publish(gateway_topic(), online, true);
    log_info("broker connected", {{"host", m.host}, {"port", std::to_string(m.port)}});
    return true;
  }

  void drop() {
    if (client_) {
      mosquitto_disconnect(client_);
      mosquitto_destroy(client_);
    }
    client_ = nullptr;
    // Reset after the client is destroyed, since its callbacks can write these fields until then.
    connack_ = -1;
    failed_ = false;
    acked_.clear();
  }

  // Publishes at QoS 1; the message id, or -1.
  int publish(const std::string& topic, const std::string& payload, bool retain) {
    // Success means accepted by the library, not delivered; the acknowledgement arrives later
    // through loop. Any refusal marks the whole link as failed.
    int mid = 0;
    const int rc =
        mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
      failed_ = true;
      return -1;
    }
    return mid;
  }

  // Waits up to the time for traffic, then takes what else is there without waiting.
  bool loop(int timeout_ms) {
    if (mosquitto_loop(client_, timeout_ms, 1) != MOSQ_ERR_SUCCESS) failed_ = true;
    // Up to 64 passes, ended by the first that brings no new acknowledgement, so steady traffic
    // cannot hold the caller here.
    for (int i = 0; i < 64 && !failed_; ++i) {
      const size_t before = acked_.size();
      if (mosquitto_loop(client_, 0, 1) != MOSQ_ERR_SUCCESS) failed_ = true;
      if (acked_.size() == before) break;
    }
    return !failed_;
  }

  std::set<int> take_acks() {
    std::set<int> out;
    // The swap also empties acked_, so each acknowledgement is handed over once.
    out.swap(acked_);
    return out;
  }

  std::string gateway_topic() const { return "qelta/" + config_.site + "/gateway/" + config_.gateway_id + "/status"; }

 private:
  const Config& config_;
  Metrics& metrics_;
  mosquitto* client_ = nullptr;
  int connack_ = -1;
  bool failed_ = false;
  std::set<int> acked_;
};

}  // namespace

void MqttSink::run(Stopper& stopper) {
  const Config& config = config_;
  Store& store = store_;
  Metrics& metrics = metrics_;
  Clock& clock = stopper.clock();
  mosquitto_lib_init();
  {
    MqttLink link(config, metrics);
    std::random_device seed;
    Backoff backoff(config.reconnect_min_ms, config.reconnect_max_ms, (static_cast<uint64_t>(seed()) << 32) ^ seed());
    const std::string prefix = "qelta/" + config.site + "/";
    while (!stopper.stopped()) {
      if (!link.connect()) {
        metrics.broker_connected = false;
        link.drop();
        if (stopper.wait_until(backoff.next(clock.now()))) break;
        continue;
      }
      metrics.broker_connected = true;
      backoff.reset();
      // What the broker has not acknowledged is sent again from the store's cursor.
      int64_t cursor = store.cursor(name());
      int64_t sent = cursor;
      std::map<int, int64_t> inflight;  // message id -> event seq
      std::set<int64_t> pending;        // seqs sent, not acknowledged
      const auto& devices = metrics.devices();
      std::vector<uint64_t> status_sent(devices.size(), 0);  // the version last published (0: none)
      uint64_t changes_seen = 0;
      auto last_status_round = clock.now() - std::chrono::hours(1);
      auto cursor_written = clock.now();
      while (!stopper.stopped() && !link.failed()) {
        // Device status: on every change, and all of them now and then (retained). The devices
        // are looked at only when one of them changed (at thousands of devices, a look at each
        // on every turn of this loop was most of the gateway's CPU).
        const auto now = clock.now();
        const bool all = now - last_status_round >= std::chrono::seconds(config.mqtt.status_interval_s);
        if (all) last_status_round = now;
        const uint64_t changes = metrics.status_changes.load();
        if (all || changes != changes_seen) {
          changes_seen = changes;
          for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceState& d = *devices[i];
            if (!d.polled) continue;
            const uint64_t v = d.version.load();
            if (all || status_sent[i] != v) {
              if (link.publish(prefix + d.id + "/status", status_document(d), true) < 0) break;
              status_sent[i] = v;
            }
          }
        }
        // Events, within the window of unacknowledged messages.
        int room = config.mqtt.inflight - static_cast<int>(inflight.size());
        if (hold_after_ >= 0) room = std::min<int64_t>(room, hold_after_ - handed_on_);
        if (room > 0) {
          for (const auto& e : store.after(sent, std::min(room, kBatch))) {
            const int mid = link.publish(prefix + e.device + "/event", e.doc, false);
            if (mid < 0) break;
            ++handed_on_;
            inflight[mid] = e.seq;
            pending.insert(e.seq);
            sent = e.seq;
          }
        }
        if (!link.loop(inflight.empty() ? 20 : 5)) break;
        for (int mid : link.take_acks()) {
          auto it = inflight.find(mid);
          if (it == inflight.end()) continue;  // a status message
          pending.erase(it->second);
          inflight.erase(it);
          metrics.published.fetch_add(1);
        }
        // The cursor moves up to the first event still waiting for its acknowledgement; it is
        // written at most five times a second (after a crash a little more is sent again).
        const int64_t delivered = pending.empty() ? sent : *pending.begin() - 1;
        const auto written = clock.now();
        if (delivered != cursor && (written - cursor_written >= std::chrono::milliseconds(200) || inflight.empty()) &&
            store.set_cursor(name(), delivered)) {
          cursor = delivered;
          cursor_written = written;
        }
        if (inflight.empty() && store.last_seq() <= sent) store.wait_after(sent, 50);
      }
      if (stopper.stopped() && !link.failed()) {
        // A clean stop says so itself; the will covers every other end.
        link.publish(link.gateway_topic(), R"({"state":"offline"})", true);
        for (int i = 0; i < 10 && link.loop(10);) ++i;
      } else {
        log_warn("broker connection lost", {{"resend_from", std::to_string(cursor + 1)}});
      }
      metrics.broker_connected = false;
      link.drop();
    }
  }
  mosquitto_lib_cleanup();
}

}  // namespace qelta::gateway
