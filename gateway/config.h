// The gateway's configuration: channels (a TCP endpoint or a serial port) and the devices on each,
// the store, the sinks and the observability endpoint, read from a TOML file and validated as a
// whole before anything starts. Every refusal names the file, the line and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelta::gateway {

enum class Family { Kac, Tkb, Qv, Dlm, Zwl, Kac67, Jxt, Wvk };
const char* family_name(Family family);

// A secret named by the configuration but never held in it: the first line of a file, or the
// value of an environment variable. Resolved at load time; `value` is never logged.
struct Secret {
  std::string file;
  std::string env;
  std::string value;
  bool present() const { return !file.empty() || !env.empty(); }
};

struct Device {
  std::string id;
  std::string name;  // display name for people (any text, at most 128 characters); id stays the key
  Family family = Family::Kac;
  int address = 1;
  int interval_ms = 1000;
  int timeout_ms = 0;               // 0: the channel's
  int record_format = 1;            // KAC polling record format (1, 2, 3)
  int poll_command = -1;            // -1: the family's usual poll command
  bool bcd_digits = true;           // TKB: card digits packed as BCD
  bool extra_byte = false;          // TKB: records of other kinds carry one more byte
  bool packed_digits = false;       // WVK: card bytes shown as packed hexadecimal digits
  std::vector<uint8_t> agent_code;  // KAC frame families: empty = none
  int login_kind = 0;               // ZWL
  int record_layout = 0;            // ZWL pushed frames: 3 one record, 2 count, 0/1 count and flags
  Secret password;                  // ZWL
  bool set_clock = true;
  std::vector<std::string> tags;  // names that command rules select devices by
  int line = 0;                   // where the device was declared
};

struct Channel {
  std::string name;
  std::string host;  // TCP: dotted IPv4 address
  int port = 0;
  std::string serial;  // serial: device path
  int baud = 9600;
  int timeout_ms = 300;
  std::vector<Device> devices;
  int line = 0;
  bool is_tcp() const { return !host.empty(); }
};

struct Mqtt {
  bool enabled = false;
  std::string host = "127.0.0.1";
  int port = 1883;
  std::string client_id;  // default: qelta-gateway-<gateway id>
  std::string username;
  Secret password;
  int keepalive_s = 30;
  bool tls = false;
  std::string ca_file, cert_file, key_file;
  int inflight = 100;
  int status_interval_s = 60;
};

// An operator who may send commands: a broker user of that name, with one or two HMAC keys (two
// while a key is rotated). The keys are read from files or environment variables named here,
// never written into the configuration, and never logged.
struct Operator {
  std::string name;
  std::vector<std::string> key_files, key_envs;
  std::vector<std::string> keys;  // resolved at load time
  int line = 0;
};

// Which commands an operator may send to which devices: a device pattern is an id, a glob
// ('*' any run of characters, '?' one) or "tag:NAME". A command pattern is a name or "*".
struct Rule {
  std::string op;
  std::vector<std::string> commands, devices;
  int line = 0;
};

struct Commands {
  bool enabled = false;  // true once an operator is configured, unless set off
  int window_s = 60;     // how far a request's timestamp may lie behind or ahead of the gateway's clock
  int queue = 16;        // commands waiting per channel; beyond it a request is refused as busy
  int audit_retain_hours = 2160;
  // Card list writes (and deletes) per second per device.
  int cards_per_second = 100;
};

struct Config {
  std::string path;
  std::string gateway_id;
  std::string site;
  std::string store = "qelta-gateway.db";
  bool store_sync_full = true;
  std::string device_clock = "local";  // local, utc, off
  int reconnect_min_ms = 500;
  int reconnect_max_ms = 30000;
  int silent_after = 3;         // failed polls in a row before a device counts as silent
  int silent_retry_ms = 30000;  // poll interval of a silent device
  int retain_hours = 168;       // delivered events are kept this long
  int health_backlog = 1000;    // /health is degraded while a sink has more events waiting
  int hold_events = 10000;      // events held in memory while the store refuses, at most
  bool stdout_sink = false;
  Mqtt mqtt;
  std::string http_address = "127.0.0.1";
  int http_port = 0;  // 0: no endpoint
  // TLS on the endpoint (both or neither), and the operator's login to the site's page: the
  // password hash's file or variable (`value` holds the hash, checked at load time).
  std::string http_cert_file, http_key_file;
  Secret http_login_hash;
  int http_session_hours = 8;
  bool http_tls() const { return !http_cert_file.empty(); }
  bool http_login() const { return http_login_hash.present(); }
  std::vector<Channel> channels;
  Commands commands;
  std::vector<Operator> operators;
  std::vector<Rule> rules;

  size_t device_count() const;
  const Device* find_device(const std::string& id) const;
  const Operator* find_operator(const std::string& name) const;
};

struct ConfigResult {
  std::optional<Config> config;
  std::vector<std::string> errors;  // "<file>:<line>: <reason>"
};

// The first line of a file, without its line end (a secret's form); false when it cannot be read.
bool read_first_line(const std::string& path, std::string& out);

// Parses and validates; resolves the secrets (a missing file or variable is an error).
ConfigResult load_config(const std::string& path);
ConfigResult parse_config(const std::string& text, const std::string& path);

// Shard selection: a channel (with every device on it, since a bus has one master) belongs to
// shard hash(first device id) mod count. The default MQTT client id gets "-shard<i>of<N>".
uint64_t stable_hash(const std::string& text);
void keep_shard(Config& config, int index, int count);

}  // namespace qelta::gateway
