#include "command_send.h"

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "card_sync.h"
#include "clock.h"
#include "command_request.h"
#include "command_table.h"
#include "config.h"
#include "store.h"

namespace qelta::gateway {

namespace {

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "send: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: qelta-gateway send --operator NAME --key-file F (--config site.toml | --site S [--host H]\n"
               "         [--port P]) [--password-file F | --password-env VAR] [--id ID] [--timeout SECONDS] [--json]\n"
               "         DEVICE COMMAND [ARG=VALUE ...]\n"
               "       qelta-gateway send ... --cards FILE.csv --version N DEVICE   (a card list: card,pin a line,\n"
               "         or the columns named in line 1: card, then any of pin, kind, valid_until, floors)\n"
               "       qelta-gateway send ... --check DEVICE   (the controller's cards compared with its list)\n");
  return 2;
}

bool integer_arg(const std::string& command, const std::string& name) {
  for (const auto& row : command_rows())
    if (command == row.command)
      for (const auto& spec : row.args)
        if (name == spec.name) return spec.kind == ArgKind::Integer;
  return false;
}

// What the client waits for: the reply of a final state.
struct Waiter {
  std::mutex lock;
  std::condition_variable cv;
  bool connected = false, subscribed = false, failed = false, card_list = false;
  std::string reply;
};

bool final_state(const std::string& state, bool card_list) {
  return card_list ? state == "accepted" || state == "refused" : state != "accepted" && state != "running";
}

}  // namespace

bool command_args(const std::string& command, const std::vector<std::string>& pairs, std::string& args_json,
                  std::string& reason) {
  nlohmann::json args = nlohmann::json::object();
  for (const auto& pair : pairs) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) {
      reason = "'" + pair + "' is not ARG=VALUE";
      return false;
    }
    const std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (integer_arg(command, name)) {
      char* end = nullptr;
      const long long v = std::strtoll(value.c_str(), &end, 0);
      if (value.empty() || *end != '\0') {
        reason = "argument '" + name + "' takes an integer";
        return false;
      }
      args[name] = v;
    } else {
      args[name] = value;
    }
  }
  args_json = args.dump();
  return true;
}

int send_command(const std::vector<std::string>& args) {
  std::string op, key_file, config_path, site, host = "127.0.0.1", password_file, password_env, id, cards_file;
  long long version = 0;
  int port = 1883, timeout_s = 30;
  bool json = false, tls = false, check = false;
  std::string ca_file;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    auto value = [&]() -> const std::string& { return args[++i]; };
    if (a == "--json") {
      json = true;
    } else if (a == "--check") {
      check = true;
    } else if (a.rfind("--", 0) == 0 && !has_value) {
      return usage(a + " needs a value");
    } else if (a == "--operator") {
      op = value();
    } else if (a == "--key-file") {
      key_file = value();
    } else if (a == "--config") {
      config_path = value();
    } else if (a == "--site") {
      site = value();
    } else if (a == "--host") {
      host = value();
    } else if (a == "--port") {
      port = std::atoi(value().c_str());
    } else if (a == "--password-file") {
      password_file = value();
    } else if (a == "--password-env") {
      password_env = value();
    } else if (a == "--cards") {
      cards_file = value();
    } else if (a == "--version") {
      version = std::atoll(value().c_str());
    } else if (a == "--id") {
      id = value();
    } else if (a == "--timeout") {
      timeout_s = std::atoi(value().c_str());
    } else if (a.rfind("--", 0) == 0) {
      return usage("unknown option " + a);
    } else {
      rest.push_back(a);
    }
  }
  if (op.empty() || key_file.empty()) return usage("--operator and --key-file are required");
  const bool card_list = !cards_file.empty();
  if (card_list && (rest.size() != 1 || version < 1 || check))
    return usage("--cards takes --version N (from 1) and one DEVICE");
  if (check && rest.size() != 1) return usage("--check takes one DEVICE");
  if (!card_list && !check && rest.size() < 2) return usage("give the DEVICE and the COMMAND");
  if (config_path.empty() == site.empty()) return usage("give --config or --site");
  if (port < 1 || port > 65535 || timeout_s < 1) return usage("--port or --timeout out of range");
  if (!config_path.empty()) {
    auto loaded = load_config(config_path);
    if (!loaded.config) {
      for (const auto& e : loaded.errors) std::fprintf(stderr, "%s\n", e.c_str());
      return 2;
    }
    site = loaded.config->site;
    host = loaded.config->mqtt.host;
    port = loaded.config->mqtt.port;
    tls = loaded.config->mqtt.tls;
    ca_file = loaded.config->mqtt.ca_file;
  }
  const std::string device = rest[0], command = card_list ? "cards" : check ? "cards.check" : rest[1];
  std::string args_json = "{}", reason;
  nlohmann::json cards;
  if (card_list) {
    std::ifstream in(cards_file);
    if (!in) return usage("the card file '" + cards_file + "' cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!card_csv(text, cards, reason)) return usage(cards_file + ": " + reason);
  } else if (!check && !command_args(command, {rest.begin() + 2, rest.end()}, args_json, reason)) {
    return usage(reason);
  }
  std::string key;
  if (!read_first_line(key_file, key) || key.empty()) return usage("the key file '" + key_file + "' cannot be read");
  std::string password;
  if (!password_file.empty() && !read_first_line(password_file, password))
    return usage("the password file '" + password_file + "' cannot be read");
  if (!password_env.empty()) {
    const char* v = std::getenv(password_env.c_str());
    if (!v) return usage("environment variable '" + password_env + "' is not set");
    password = v;
  }
  if (id.empty()) {
    std::random_device random;
    char text[32];
    std::snprintf(text, sizeof text, "send-%08x%08x", random(), random());
    id = text;
  }
  if (!valid_request_id(id)) return usage("--id must be 1 to 64 of A-Z a-z 0-9 _ -");

  nlohmann::json request = {{"request_id", id}, {"operator", op}, {"timestamp", utc_text(now_ms())}};
  if (card_list) {
    request["version"] = version;
    request["cards"] = cards;
  } else if (check) {
    request["check"] = true;
  } else {
    request["command"] = command;
    request["args"] = nlohmann::json::parse(args_json);
  }
  request["signature"] = hmac_sha256_hex(key, canonical_form(request));
  const std::string payload = request.dump();
  const std::string prefix = "qelta/" + site + "/" + device;
  const std::string reply_topic = prefix + "/reply/" + id;

  mosquitto_lib_init();
  Waiter waiter;
  waiter.card_list = card_list;
  mosquitto* m = mosquitto_new(nullptr, true, &waiter);
  int status = 1;
  if (m) {
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(m, op.c_str(), password.empty() ? nullptr : password.c_str());
    if (tls) mosquitto_tls_set(m, ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_connect_callback_set(m, [](mosquitto* client, void* self, int rc) {
      auto* w = static_cast<Waiter*>(self);
      std::lock_guard<std::mutex> g(w->lock);
      w->connected = rc == 0;
      w->failed = rc != 0;
      w->cv.notify_all();
      (void)client;
    });
    mosquitto_subscribe_callback_set(m, [](mosquitto*, void* self, int, int, const int*) {
      auto* w = static_cast<Waiter*>(self);
      std::lock_guard<std::mutex> g(w->lock);
      w->subscribed = true;
      w->cv.notify_all();
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* w = static_cast<Waiter*>(self);
      const std::string text(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
      const auto j = nlohmann::json::parse(text, nullptr, false);
      if (!j.is_object() || !j.contains("state") || !j["state"].is_string() || !final_state(j["state"], w->card_list))
        return;
      std::lock_guard<std::mutex> g(w->lock);
      w->reply = text;
      w->cv.notify_all();
    });
    Clock& clock = system_clock();
    const Time deadline = clock.now() + std::chrono::seconds(timeout_s);
    if (mosquitto_connect(m, host.c_str(), port, 30) == MOSQ_ERR_SUCCESS &&
        mosquitto_loop_start(m) == MOSQ_ERR_SUCCESS) {
      std::unique_lock<std::mutex> g(waiter.lock);
      clock.wait_until(g, waiter.cv, deadline, [&] { return waiter.connected || waiter.failed; });
      if (waiter.connected) {
        g.unlock();
        mosquitto_subscribe(m, nullptr, reply_topic.c_str(), 1);
        g.lock();
        clock.wait_until(g, waiter.cv, deadline, [&] { return waiter.subscribed; });
        g.unlock();
        if (waiter.subscribed)
          mosquitto_publish(m, nullptr, (prefix + (card_list || check ? "/cards" : "/command")).c_str(),
                            static_cast<int>(payload.size()), payload.data(), 1, false);
        g.lock();
        clock.wait_until(g, waiter.cv, deadline, [&] { return !waiter.reply.empty(); });
      }
      const std::string reply = waiter.reply;
      const bool refused_login = waiter.failed;
      g.unlock();
      mosquitto_disconnect(m);
      mosquitto_loop_stop(m, false);
      if (reply.empty()) {
        std::fprintf(stderr, "send: %s\n",
                     refused_login ? "the broker refused the login" : "no answer before the time-out");
      } else {
        const auto j = nlohmann::json::parse(reply);
        if (json) {
          std::printf("%s\n", reply.c_str());
        } else {
          std::printf("%s %s %s: %s", device.c_str(), command.c_str(), id.c_str(),
                      j["state"].get<std::string>().c_str());
          if (card_list) std::printf(" (version %lld, %zu cards)", version, cards.size());
          if (j.contains("reason")) std::printf(" (%s)", j["reason"].get<std::string>().c_str());
          if (j.contains("status"))
            std::printf(", status %d %s: %s", j["status"].get<int>(), j["status_name"].get<std::string>().c_str(),
                        j["status_text"].get<std::string>().c_str());
          if (j.contains("result") && !j["result"].empty()) std::printf(", result %s", j["result"].dump().c_str());
          std::printf("\n");
        }
        status = j["state"] == (card_list ? "accepted" : "done") ? 0 : 1;
      }
    } else {
      std::fprintf(stderr, "send: the broker at %s:%d is not reached\n", host.c_str(), port);
    }
    mosquitto_destroy(m);
  }
  mosquitto_lib_cleanup();
  return status;
}

}  // namespace qelta::gateway
