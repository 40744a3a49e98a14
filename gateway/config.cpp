/*
 * Turns the text of a TOML file into a checked configuration, or into a list of refusals with file
 * and line. parse_config reads the root table by table through TableReader, and each problem goes
 * into one shared Errors list instead of stopping the work, so one run reports many mistakes.
 * Refused items stay in the draft configuration so that later cross checks still see them, and the
 * draft is handed out only when the list is empty. Order matters: MQTT is read before the stdout
 * default and the command checks, and channels before the duplicate check. Afterwards keep_shard
 * can cut an accepted configuration down to the channels of one process.
 */
#include "config.h"

#include <arpa/inet.h>
#include <toml++/toml.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "devices.h"
#include "site_access.h"

namespace qelta::gateway {

const char* family_name(Family family) { return family_row(family).name; }

size_t Config::device_count() const {
  size_t n = 0;
  for (const auto& c : channels) n += c.devices.size();
  return n;
}

// Returns the first match in file order; in an accepted configuration ids are unique over all
// channels, so there is no other. The pointer leads into this configuration's own vectors and must
// not be used after they are changed or destroyed, for example by keep_shard.
const Device* Config::find_device(const std::string& id) const {
  for (const auto& c : channels)
    for (const auto& d : c.devices)
      if (d.id == id) return &d;
  return nullptr;
}

// The pointer leads into the operators vector and lasts as long as that vector is left unchanged.
const Operator* Config::find_operator(const std::string& name) const {
  for (const auto& o : operators)
    if (o.name == name) return &o;
  return nullptr;
}

namespace {

// Collects refusals with the file and line of the node they concern.
struct Errors {
  std::string path;
  std::vector<std::string> list;
  void add(int line, const std::string& reason) { list.push_back(path + ":" + std::to_string(line) + ": " + reason); }
};

// The position comes from the parser, so this is meaningful for nodes of a parsed document.
int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The one rule for gateway id, site, channel, device and operator names, and tags. An empty name
// fails here, so callers test for empty first where a missing name has its own error or is
// allowed. The length counts bytes: 64 pass, 65 do not.
bool valid_name(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  // isalnum is undefined for negative values, which bytes of non-ASCII text have where char is
  // signed, so each byte goes through unsigned char.
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// One TOML table read against the keys it may hold. Every getter marks its key as known;
// finish() refuses the rest.
class TableReader {
 public:
  // Holds references to the table and the error list, so a reader must not outlive the parsed root
  // or the Errors it was given. The line stands for the table itself and is used when an error has
  // no key to point at.
  TableReader(const toml::table& table, std::string where, Errors& errors, int line)
      : table_(table), where_(std::move(where)), errors_(errors), line_(line) {}

  int line() const { return line_; }
  // Falls back to the table's line when the key is absent, so an error about a missing key still
  // has a place. It does not mark the key as known, which lets it be called after finish().
  int line(const char* key) const {
    const toml::node* n = table_.get(key);
    return n ? line_of(*n) : line_;
  }
  // Also marks the key as known. Callers use this for forbidden keys, so that their own message is
  // not followed by an unknown key error for the same line.
  bool has(const char* key) {
    known_.insert(key);
    return table_.contains(key);
  }

  // Leaves out untouched when the key is absent or of the wrong type, so the default already
  // stored in the field survives. An empty string in the file counts as present and does not
  // trigger the missing error.
  void text(const char* key, std::string& out, bool required = false) {
    known_.insert(key);
    const toml::node* n = table_.get(key);
    if (!n) {
      if (required) errors_.add(line_, where_ + ": '" + key + "' is missing");
      return;
    }
    if (auto v = n->value<std::string>()) {
      out = *v;
    } else {
      errors_.add(line_of(*n), where_ + ": '" + key + "' must be a string");
    }
  }

  // False when the key is there but refused (or missing while required).
  bool integer(const char* key, int& out, long long low, long long high, bool required = false) {
    known_.insert(key);
    const toml::node* n = table_.get(key);
    if (!n) {
      if (required) errors_.add(line_, where_ + ": '" + key + "' is missing");
      // An absent optional key is a success with out unchanged; only an absent required key is a
      // failure.
      return !required;
    }
    // as_integer matches integer nodes only, so a float such as 10.0 is refused here and not
    // rounded.
    const auto* v = n->as_integer();
    if (!v) {
      errors_.add(line_of(*n), where_ + ": '" + key + "' must be an integer");
      return false;
    }
    const long long x = v->get();
    // The comparison is done in 64 bits before the cast below. With limits 1..65535, 4294967297 is
    // refused here, while a cast to a 32-bit int first would have turned it into 1. Callers must
    // keep both limits within int.
    if (x < low || x > high) {
      errors_.add(line_of(*n), where_ + ": '" + key + "' = " + std::to_string(x) + " is outside " +
                                   std::to_string(low) + ".." + std::to_string(high));
      return false;
    }
    out = static_cast<int>(x);
    return true;
  }

  void boolean(const char* key, bool& out) {
    known_.insert(key);
    const toml::node* n = table_.get(key);
    if (!n) return;
    if (auto v = n->value<bool>()) {
      out = *v;
    } else {
      errors_.add(line_of(*n), where_ + ": '" + key + "' must be true or false");
    }
  }

  // Accepts a string from a fixed list; on any refusal out keeps its default.
  void choice(const char* key, std::string& out, std::initializer_list<const char*> allowed) {
    // text() returns nothing, so a growing error count is how a wrong type is noticed and a second
    // message for the same key avoided.
    const int before = static_cast<int>(errors_.list.size());
    std::string value = out;
    text(key, value);
    // value starts as a copy of the default, so equality covers both an absent key and the default
    // written out. The default is therefore not compared with the list and must itself be an
    // allowed word.
    if (static_cast<int>(errors_.list.size()) != before || value == out) return;
    for (const char* a : allowed)
      if (value == a) {
        out = value;
        return;
      }
    std::string names;
    for (const char* a : allowed) names += std::string(names.empty() ? "" : ", ") + a;
    errors_.add(line(key), where_ + ": '" + key + "' = \"" + value + "\" is not one of " + names);
  }

  // A secret: password_file or password_env; a password written into the file is refused.
  void secret(Secret& out) {
    known_.insert("password");
    if (const toml::node* n = table_.get("password"))
      errors_.add(line_of(*n), where_ +
                                   ": a password is not kept in the configuration; name a file "
                                   "(password_file) or an environment variable (password_env)");
    // Both names are stored even when both are given; the error below then keeps the configuration
    // from being accepted. This only records where the secret lives, and resolve_secret fetches
    // the value later.
    text("password_file", out.file);
    text("password_env", out.env);
    if (!out.file.empty() && !out.env.empty())
      errors_.add(line("password_env"), where_ + ": give password_file or password_env, not both");
  }
  // The line of the key that names the secret (the table's when neither is given).
  int secret_line(const Secret& secret) const { return line(secret.file.empty() ? "password_env" : "password_file"); }

  // A string or an array of strings.
  void texts(const char* key, std::vector<std::string>& out) {
    known_.insert(key);
    const toml::node* n = table_.get(key);
    if (!n) return;
    if (auto v = n->value<std::string>()) {
      out.push_back(*v);
      return;
    }
    const auto* a = n->as_array();
    bool good = a != nullptr;
    if (a)
      for (const auto& item : *a) {
        if (auto v = item.value<std::string>())
          out.push_back(*v);
        else
          good = false;
      }
    if (!good) errors_.add(line_of(*n), where_ + ": '" + key + "' must be a string or an array of strings");
  }

  // Null means absent or of the wrong type; the second case has already been reported, so the
  // caller need not tell them apart.
  const toml::array* array(const char* key) {
    known_.insert(key);
    const toml::node* n = table_.get(key);
    if (!n) return nullptr;
    if (const auto* a = n->as_array()) return a;
    errors_.add(line_of(*n), where_ + ": '" + key + "' must be an array of tables ([[" + key + "]])");
    return nullptr;
  }

  // Errors raised before the table's name is read say "device"; after this call they say, for
  // instance, "device 'door-1'".
  void rename(std::string where) { where_ = std::move(where); }

  // Call this after the last getter, because a key not yet asked for is reported as unknown. A
  // function that may return early has to call it before that return.
  void finish() {
    for (auto&& [key, node] : table_) {
      if (known_.count(std::string(key.str())) == 0)
        errors_.add(line_of(node), where_ + ": unknown key '" + std::string(key.str()) + "'");
    }
  }

 private:
  const toml::table& table_;
  std::string where_;
  Errors& errors_;
  int line_;
  // Keys asked for so far, whether or not the table holds them.
  std::set<std::string> known_;
};

// Returns null both for an absent key and for one that is not a table, with an error only for the
// latter. A caller for whom the table is mandatory has to check separately whether the key exists.
const toml::table* table_at(const toml::table& root, const char* key, Errors& errors) {
  const toml::node* n = root.get(key);
  if (!n) return nullptr;
  if (const auto* t = n->as_table()) return t;
  errors.add(line_of(*n), std::string("'") + key + "' must be a table ([" + key + "])");
  return nullptr;
}

// Turns pairs of digits into bytes: "0A1B2C" gives 0A, 1B, 2C. Odd lengths fail before out is
// cleared, while a bad pair leaves the bytes read so far in out, so the result counts only when
// true is returned.
bool parse_hex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character it cannot use, so the end pointer must have moved past
    // both characters; "1G" stops after one and is refused.
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// False (with the error) when the file cannot be read or the variable is not set. `file_key`
// names the file's key in the error.
bool resolve_secret(Secret& secret, int line, const std::string& where, Errors& errors,
                    const char* file_key = "password_file") {
  // The file wins when both sources are named, a case already recorded as an error by the readers.
  // With neither named the function succeeds and leaves value alone, so whether a secret is
  // required is for the caller to decide.
  if (!secret.file.empty()) {
    if (!read_first_line(secret.file, secret.value)) {
      errors.add(line, where + ": " + file_key + " '" + secret.file + "' cannot be read");
      return false;
    }
  } else if (!secret.env.empty()) {
    const char* v = std::getenv(secret.env.c_str());
    if (v == nullptr) {
      errors.add(line, where + ": environment variable '" + secret.env + "' is not set");
      return false;
    }
    // A variable that is set but empty is accepted here and gives an empty value.
    secret.value = v;
  }
  return true;
}

// Characters of a UTF-8 text (TOML texts are valid UTF-8): every byte that does not continue one.
size_t utf8_length(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so masking with C0 gives 80 for them. The two bytes
  // C3 A9 of one accented letter count as 0 + 1: C3 masks to C0 and adds one, A9 masks to 80 and
  // adds none.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Reads one device. The channel must already have its serial path, since the check near the end
// depends on it. Problems are added to errors and the device is still filled as far as possible.
void read_device(const toml::table& t, Channel& channel, Device& d, Errors& errors) {
  TableReader r(t, "device", errors, line_of(t));
  d.line = r.line();
  r.text("id", d.id, true);
  const std::string where = d.id.empty() ? "device" : "device '" + d.id + "'";
  r.rename(where);
  if (!d.id.empty() && !valid_name(d.id))
    errors.add(r.line("id"), "device id '" + d.id + "' may hold only letters, digits, '_', '-', '.' (at most 64)");
  r.text("name", d.name);
  if (utf8_length(d.name) > 128) errors.add(r.line("name"), where + ": name is longer than 128 characters");
  std::string family;
  r.text("family", family, true);
  // The family's row drives the rest of the function: the address range, the extra keys, and
  // whether an agent code or a password applies.
  const FamilyRow* row = find_family(family);
  if (row != nullptr) {
    d.family = row->family;
  } else if (!family.empty()) {
    std::string names;
    for (const auto& f : family_rows()) names += std::string(names.empty() ? "" : ", ") + f.name;
    errors.add(r.line("family"), where + ": family '" + family + "' is not one of " + names);
  }
  // An unknown family is checked against the widest range, so that only the family is reported.
  const int address_max = row == nullptr ? 65535 : row->address_max;
  // A family with unit_socket set may leave the address out, as its connection reaches a single
  // unit; the others must give one.
  const bool addressed = row == nullptr || !row->unit_socket;
  // A refused or missing required address becomes -1, which check_duplicates skips. Otherwise the
  // default of 1 would stay and could cause a false clash with a device that really has address 1.
  if (!r.integer("address", d.address, 0, address_max, addressed)) d.address = -1;
  r.integer("interval_ms", d.interval_ms, 10, 86400000);
  r.integer("timeout_ms", d.timeout_ms, 10, 60000);
  r.integer("poll_command", d.poll_command, 0, 255);
  r.boolean("set_clock", d.set_clock);
  r.texts("tags", d.tags);
  for (const auto& tag : d.tags)
    if (!valid_name(tag))
      errors.add(r.line("tags"), where + ": tag '" + tag + "' may hold only letters, digits, '_', '-', '.'");
  // Without a row there is no list of family keys to read, so the family's own checks are skipped.
  if (row == nullptr) {
    r.finish();
    return;
  }
  // Each entry carries a name and a pointer to the Device member it fills, so a new key of either
  // type needs a table entry and a member but no code here. A null pointer means the key is not of
  // that type.
  for (const FamilyKey& key : row->keys) {
    if (key.integer != nullptr) r.integer(key.name, d.*key.integer, key.min, key.max);
    if (key.boolean != nullptr) r.boolean(key.name, d.*key.boolean);
  }
  if (row->kac_frame) {
    std::string code;
    // An absent or empty agent_code leaves the vector empty, which means none.
    r.text("agent_code", code);
    if (!code.empty() && (!parse_hex(code, d.agent_code) || d.agent_code.size() != 3))
      errors.add(r.line("agent_code"), where + ": agent_code must be 6 hexadecimal digits (3 bytes)");
  }
  if (row->session) {
    r.secret(d.password);
    // A password written directly in the table was already refused by secret(), so has() holds
    // back a second message about the same mistake.
    if (!d.password.present() && !r.has("password"))
      errors.add(d.line, where + ": a ZWL unit needs password_file or password_env");
    resolve_secret(d.password, r.secret_line(d.password), where, errors);
  }
  if (row->unit_socket && !channel.serial.empty()) errors.add(d.line, where + ": a ZWL unit is reached over TCP only");
  r.finish();
}

// Reads one channel and its devices. The endpoint keys come first, because read_device looks at
// channel.serial.
void read_channel(const toml::table& t, Channel& c, Errors& errors) {
  TableReader r(t, "channel", errors, line_of(t));
  c.line = r.line();
  r.text("name", c.name, true);
  const std::string where = c.name.empty() ? "channel" : "channel '" + c.name + "'";
  r.rename(where);
  if (!c.name.empty() && !valid_name(c.name))
    errors.add(r.line("name"), "channel name '" + c.name + "' may hold only letters, digits, '_', '-', '.'");
  std::string tcp;
  r.text("tcp", tcp);
  r.text("serial", c.serial);
  r.integer("baud", c.baud, 50, 4000000);
  r.integer("timeout_ms", c.timeout_ms, 10, 60000);
  // The two tests are equal when both keys are empty or both are given, so this one comparison
  // refuses both cases.
  if (tcp.empty() == c.serial.empty()) {
    errors.add(c.line, where + ": give either tcp = \"host:port\" or serial = \"/dev/...\"");
  } else if (!tcp.empty()) {
    const auto colon = tcp.rfind(':');
    in_addr probe{};
    char* end = nullptr;
    const long port = colon == std::string::npos ? 0 : std::strtol(tcp.c_str() + colon + 1, &end, 10);
    if (colon == std::string::npos || end == nullptr || *end != '\0' || port < 1 || port > 65535 ||
        inet_pton(AF_INET, tcp.substr(0, colon).c_str(), &probe) != 1) {
      errors.add(r.line("tcp"), where + ": tcp = \"" + tcp + "\" is not a dotted IPv4 address and port (a.b.c.d:port)");
    } else {
      // Host and port are set only for a valid endpoint. After a refusal host stays empty,
      // is_tcp() is false, and check_duplicates finds no endpoint to compare.
      c.host = tcp.substr(0, colon);
      c.port = static_cast<int>(port);
    }
  } else if (c.serial.size() > 254) {
    errors.add(r.line("serial"), where + ": the serial device path is longer than 254 characters");
  }
  if (const toml::array* devices = r.array("device")) {
    for (const auto& node : *devices) {
      const auto* dt = node.as_table();
      if (!dt) {
        errors.add(line_of(node), where + ": every device is a table ([[channel.device]])");
        continue;
      }
      Device d;
      read_device(*dt, c, d, errors);
      // A device with errors is kept too, so its id and address still take part in the duplicate
      // check and the channel is not also reported as having no devices.
      c.devices.push_back(std::move(d));
    }
  }
  // keep_shard takes the first device of each channel without a check and relies on this refusal.
  if (c.devices.empty()) errors.add(c.line, where + ": no devices ([[channel.device]])");
  r.finish();
}

// A key is the first line of its file or the value of its variable, as bytes; one shorter than
// 16 bytes is refused, since it would be guessed.
constexpr size_t kMinKeyBytes = 16;

void read_operator(const toml::table& t, Operator& o, Errors& errors) {
  TableReader r(t, "operator", errors, line_of(t));
  o.line = r.line();
  r.text("name", o.name, true);
  const std::string where = o.name.empty() ? "operator" : "operator '" + o.name + "'";
  r.rename(where);
  if (!o.name.empty() && !valid_name(o.name))
    errors.add(r.line("name"), "operator name '" + o.name + "' may hold only letters, digits, '_', '-', '.'");
  if (r.has("hmac_key"))
    errors.add(r.line("hmac_key"), where +
                                       ": a key is not kept in the configuration; name a file (hmac_key_file) or an "
                                       "environment variable (hmac_key_env)");
  r.texts("hmac_key_file", o.key_files);
  r.texts("hmac_key_env", o.key_envs);
  // Comes before the key count because a wrong count returns early, and unknown keys should be
  // reported in that case as well.
  r.finish();
  // Files and variables count together, so one of each makes two.
  const size_t count = o.key_files.size() + o.key_envs.size();
  if (count == 0 || count > 2) {
    errors.add(o.line,
               where + ": give one or two keys (hmac_key_file, hmac_key_env), " + std::to_string(count) + " given");
    return;
  }
  // Resolves a single key. It takes the Secret by value, so the value is filled in a temporary and
  // only the key bytes are stored in the operator.
  const auto add_key = [&](Secret secret, const char* key) {
    if (!resolve_secret(secret, r.line(key), where, errors, "hmac_key_file")) return;
    // A 15-byte key is reported and one of 16 bytes passes. The short key is still appended below,
    // but the error means that the configuration is not handed out.
    if (secret.value.size() < kMinKeyBytes)
      errors.add(r.line(key), where + ": the key in '" + (secret.file.empty() ? secret.env : secret.file) +
                                  "' is shorter than 16 bytes");
    o.keys.push_back(secret.value);
  };
  // The braces fill file, env and value in that order, so the position of the text decides which
  // source is read. Keys from files come before keys from variables, whatever their order in the
  // configuration.
  for (const auto& file : o.key_files) add_key({file, "", ""}, "hmac_key_file");
  for (const auto& env : o.key_envs) add_key({"", env, ""}, "hmac_key_env");
}

void read_rule(const toml::table& t, Rule& rule, Errors& errors) {
  TableReader r(t, "rule", errors, line_of(t));
  rule.line = r.line();
  r.text("operator", rule.op, true);
  r.texts("commands", rule.commands);
  r.texts("devices", rule.devices);
  r.finish();
  if (rule.commands.empty()) errors.add(rule.line, "rule: 'commands' names no command");
  if (rule.devices.empty()) errors.add(rule.line, "rule: 'devices' names no device");
}

void check_duplicates(const Config& config, Errors& errors) {
  // These maps span the whole configuration and hold the line of the first use. emplace changes
  // nothing when the key exists, so the lookup in the message still finds the first declaration.
  std::map<std::string, int> device_ids, channel_names, endpoints;
  int serial_channels = 0;
  for (const auto& c : config.channels) {
    if (!c.name.empty() && !channel_names.emplace(c.name, c.line).second)
      errors.add(c.line, "channel '" + c.name + "' is declared twice (first at line " +
                             std::to_string(channel_names[c.name]) + ")");
    const std::string endpoint = c.is_tcp() ? c.host + ":" + std::to_string(c.port) : c.serial;
    if (!endpoint.empty() && !endpoints.emplace(endpoint, c.line).second)
      errors.add(c.line, "channel '" + c.name + "' uses " + endpoint + " like the channel at line " +
                             std::to_string(endpoints[endpoint]));
    // Testing for exactly 256 reports the limit once, at the first channel beyond it, and not
    // again for each one after that.
    if (!c.is_tcp() && !c.serial.empty() && ++serial_channels == 256)
      errors.add(c.line, "more than 255 serial channels");
    // Fresh for each channel: the same address may appear on two channels but not twice on one.
    std::map<int, int> addresses;
    int zwl = 0;
    for (const auto& d : c.devices) {
      if (!d.id.empty() && !device_ids.emplace(d.id, d.line).second)
        errors.add(d.line,
                   "device '" + d.id + "' is declared twice (first at line " + std::to_string(device_ids[d.id]) + ")");
      // Such units are counted and not compared by address, since the address is optional for them
      // and may still be the default.
      if (family_row(d.family).unit_socket) {
        ++zwl;
        continue;
      }
      if (d.address < 0) continue;  // already refused
      if (!addresses.emplace(d.address, d.line).second)
        errors.add(d.line, "device '" + d.id + "': address " + std::to_string(d.address) + " on channel '" + c.name +
                               "' is taken by the device at line " + std::to_string(addresses[d.address]));
    }
    // Refuses two such units on one channel as well as one beside a device of another family.
    if (zwl > 0 && c.devices.size() > 1)
      errors.add(c.line, "channel '" + c.name + "': a ZWL unit has its TCP connection to itself");
  }
}

bool loopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // For IPv6 just this spelling matches; a longer way to write the same address is treated as not
  // loopback.
  return address == "::1";
}

bool ip_address(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 || inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

// The endpoint's TLS and login, and where it may listen: loopback with or without them; any
// other address only with both, since the page shows card numbers and door activity. A login
// needs TLS: its cookie is sent only over TLS.
void read_http_access(Config& config, Errors& errors, const std::function<int(const char*)>& line_of_key) {
  // tls reflects the certificate alone; a certificate without a key is reported just below.
  const bool tls = !config.http_cert_file.empty(), login = config.http_login_hash.present();
  auto& hash = config.http_login_hash;
  if (config.http_cert_file.empty() != config.http_key_file.empty())
    errors.add(line_of_key(tls ? "cert_file" : "key_file"), "http: cert_file and key_file go together");
  if (!hash.file.empty() && !hash.env.empty())
    errors.add(line_of_key("login_hash_env"), "http: give login_hash_file or login_hash_env, not both");
  if (!ip_address(config.http_address))
    errors.add(line_of_key("address"), "http: address '" + config.http_address + "' is not an IPv4 or IPv6 address");
  else if (!loopback(config.http_address) && !(tls && login))
    errors.add(line_of_key("address"), "http: address '" + config.http_address +
                                           "' is not a loopback address (127.0.0.0/8 or ::1): reaching the page "
                                           "from elsewhere needs TLS (cert_file, key_file) and the login "
                                           "(login_hash_file or login_hash_env)");
  if (login && !tls)
    errors.add(line_of_key(hash.file.empty() ? "login_hash_env" : "login_hash_file"),
               "http: the login needs TLS (cert_file, key_file): its session cookie is sent only over TLS");
  std::string reason;
  // The files are examined only when both are named, and the pair is tried only after the key file
  // has passed its own test, so one cause gives one message.
  if (tls && !config.http_key_file.empty()) {
    if (!private_file(config.http_key_file, reason))
      errors.add(line_of_key("key_file"), "http: key_file '" + config.http_key_file + "': " + reason);
    else if (!tls_files_usable(config.http_cert_file, config.http_key_file, reason))
      errors.add(line_of_key("cert_file"), "http: " + reason);
  }
  if (!login) return;
  const int hash_line = line_of_key(hash.file.empty() ? "login_hash_env" : "login_hash_file");
  if (!hash.file.empty() && !private_file(hash.file, reason)) {
    errors.add(hash_line, "http: login_hash_file '" + hash.file + "': " + reason);
    return;
  }
  if (!resolve_secret(hash, hash_line, "http", errors, "login_hash_file")) return;
  // The parsed form is thrown away; this only proves that the text can be parsed. The
  // configuration keeps the text in value.
  PasswordHash parsed;
  if (!parse_password_hash(hash.value, parsed, reason))
    errors.add(hash_line, "http: the login hash in '" + (hash.file.empty() ? hash.env : hash.file) + "': " + reason);
}

// Every array of tables under `key`, each read by `read`.
template <typename T, typename Read>
void read_tables(const toml::table& root, const char* key, std::vector<T>& out, Errors& errors, Read read) {
  const toml::node* n = root.get(key);
  if (!n) return;
  const auto* a = n->as_array();
  if (!a) {
    errors.add(line_of(*n), std::string("'") + key + "' must be an array of tables ([[" + key + "]])");
    return;
  }
  for (const auto& node : *a) {
    const auto* t = node.as_table();
    if (!t) {
      errors.add(line_of(node), std::string("every ") + key + " is a table ([[" + key + "]])");
      continue;
    }
    T item;
    read(*t, item, errors);
    out.push_back(std::move(item));
  }
}

// Must run after [mqtt] has been read, because the last check looks at mqtt.enabled.
void read_commands(const toml::table& root, Config& config, Errors& errors) {
  read_tables(root, "operator", config.operators, errors, read_operator);
  read_tables(root, "rule", config.rules, errors, read_rule);
  auto& c = config.commands;
  // Set from the operators before [commands] is read, so that table can override it in either
  // direction.
  c.enabled = !config.operators.empty();
  if (const auto* t = table_at(root, "commands", errors)) {
    TableReader r(*t, "commands", errors, line_of(*t));
    r.boolean("enabled", c.enabled);
    r.integer("window_s", c.window_s, 1, 3600);
    r.integer("queue", c.queue, 1, 10000);
    r.integer("cards_per_second", c.cards_per_second, 1, 100000);
    r.integer("audit_retain_hours", c.audit_retain_hours, 1, 87600);
    r.finish();
  }
  std::set<std::string> names;
  for (const auto& o : config.operators)
    if (!o.name.empty() && !names.insert(o.name).second)
      errors.add(o.line, "operator '" + o.name + "' is declared twice");
  for (const auto& rule : config.rules)
    if (!rule.op.empty() && names.count(rule.op) == 0)
      errors.add(rule.line, "rule: operator '" + rule.op + "' is not declared ([[operator]])");
  if (c.enabled && !config.mqtt.enabled)
    errors.add(1, "commands arrive over MQTT: enable [mqtt] or set [commands] enabled = false");
}

}  // namespace

// An existing but empty file gives true with an empty string, so callers that need content must
// check it themselves. out is cleared first and never keeps an old value after a failure.
bool read_first_line(const std::string& path, std::string& out) {
  std::ifstream in(path);
  out.clear();
  if (!in) return false;
  std::getline(in, out);
  // getline removes the newline only; a file with CRLF line ends would otherwise add a carriage
  // return to the secret.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// Either config is set or errors has at least one entry, never both.
ConfigResult parse_config(const std::string& text, const std::string& path) {
  ConfigResult result;
  Errors errors{path, {}};
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    // A syntax error leaves no tree to check, so it is the single error returned.
    errors.add(static_cast<int>(e.source().begin.line), std::string(e.description()));
    result.errors = errors.list;
    return result;
  }
  Config config;
  config.path = path;
  // A new root table has to be added here as well as read below, or it is refused as unknown.
  std::set<std::string> top = {"gateway", "stdout", "mqtt", "http", "channel", "commands", "operator", "rule"};
  for (auto&& [key, node] : root)
    if (top.count(std::string(key.str())) == 0)
      errors.add(line_of(node), "unknown key '" + std::string(key.str()) + "'");

  if (const auto* t = table_at(root, "gateway", errors)) {
    TableReader r(*t, "gateway", errors, line_of(*t));
    r.text("id", config.gateway_id, true);
    r.text("site", config.site, true);
    r.text("store", config.store);
    std::string sync = "full";
    r.choice("store_sync", sync, {"full", "normal"});
    // The choice above leaves one of two words, so a single comparison is enough to store it as a
    // flag.
    config.store_sync_full = sync == "full";
    r.choice("device_clock", config.device_clock, {"local", "utc", "off"});
    r.integer("reconnect_min_ms", config.reconnect_min_ms, 10, 3600000);
    r.integer("reconnect_max_ms", config.reconnect_max_ms, 10, 3600000);
    r.integer("silent_after", config.silent_after, 1, 1000);
    r.integer("silent_retry_ms", config.silent_retry_ms, 100, 86400000);
    r.integer("retain_hours", config.retain_hours, 1, 87600);
    r.integer("health_backlog", config.health_backlog, 1, 1000000000);
    r.integer("hold_events", config.hold_events, 0, 100000000);
    r.finish();
    if (!config.gateway_id.empty() && !valid_name(config.gateway_id))
      errors.add(r.line("id"), "gateway id may hold only letters, digits, '_', '-', '.'");
    if (!config.site.empty() && !valid_name(config.site))
      errors.add(r.line("site"), "site may hold only letters, digits, '_', '-', '.'");
    if (config.reconnect_max_ms < config.reconnect_min_ms)
      errors.add(r.line("reconnect_max_ms"), "gateway: reconnect_max_ms is below reconnect_min_ms");
  } else if (!root.contains("gateway")) {
    errors.add(1, "the [gateway] table (id, site) is missing");
  }

  bool stdout_given = false;
  if (const auto* t = table_at(root, "stdout", errors)) {
    TableReader r(*t, "stdout", errors, line_of(*t));
    // Remembers whether the key was written, because a value of false alone cannot be told from
    // the default.
    stdout_given = r.has("enabled");
    r.boolean("enabled", config.stdout_sink);
    r.finish();
  }
  if (const auto* t = table_at(root, "mqtt", errors)) {
    TableReader r(*t, "mqtt", errors, line_of(*t));
    auto& m = config.mqtt;
    // The presence of the table switches MQTT on; enabled = false in it switches it off while
    // keeping the settings.
    m.enabled = true;
    r.boolean("enabled", m.enabled);
    r.text("host", m.host);
    r.integer("port", m.port, 1, 65535);
    r.text("client_id", m.client_id);
    r.text("username", m.username);
    r.secret(m.password);
    r.integer("keepalive_s", m.keepalive_s, 5, 65535);
    r.boolean("tls", m.tls);
    r.text("ca_file", m.ca_file);
    r.text("cert_file", m.cert_file);
    r.text("key_file", m.key_file);
    r.integer("inflight", m.inflight, 1, 65535);
    r.integer("status_interval_s", m.status_interval_s, 1, 86400);
    r.finish();
    if (m.tls && m.ca_file.empty())
      errors.add(r.line("tls"), "mqtt: tls = true needs ca_file, the authority that signed the broker's certificate");
    if (m.cert_file.empty() != m.key_file.empty())
      errors.add(r.line(m.cert_file.empty() ? "key_file" : "cert_file"), "mqtt: cert_file and key_file go together");
    if (m.password.present() && m.username.empty())
      errors.add(r.secret_line(m.password), "mqtt: a password needs a username");
    // Secrets of a disabled sink are not fetched, so its password file or variable need not exist.
    if (m.enabled) resolve_secret(m.password, r.secret_line(m.password), "mqtt", errors);
  }
  // Without an explicit choice, events go to stdout exactly when MQTT is off. That leaves no sink
  // only if stdout is switched off by hand and MQTT is off too.
  config.stdout_sink = stdout_given ? config.stdout_sink : !config.mqtt.enabled;

  if (const auto* t = table_at(root, "http", errors)) {
    TableReader r(*t, "http", errors, line_of(*t));
    r.text("address", config.http_address);
    // Required once the table exists; without the table the port stays 0.
    r.integer("port", config.http_port, 1, 65535, true);
    r.text("cert_file", config.http_cert_file);
    r.text("key_file", config.http_key_file);
    auto& hash = config.http_login_hash;
    if (r.has("login_hash") || r.has("password") || r.has("password_hash"))
      errors.add(r.line(),
                 "http: the login's hash is not kept in the configuration; name a file (login_hash_file) "
                 "or an environment variable (login_hash_env)");
    r.text("login_hash_file", hash.file);
    r.text("login_hash_env", hash.env);
    r.integer("session_hours", config.http_session_hours, 1, 720);
    r.finish();
    read_http_access(config, errors, [&](const char* key) { return r.line(key); });
  }

  if (const toml::node* n = root.get("channel")) {
    if (const auto* a = n->as_array()) {
      for (const auto& node : *a) {
        const auto* t = node.as_table();
        if (!t) {
          errors.add(line_of(node), "every channel is a table ([[channel]])");
          continue;
        }
        Channel c;
        read_channel(*t, c, errors);
        config.channels.push_back(std::move(c));
      }
    } else {
      errors.add(line_of(*n), "'channel' must be an array of tables ([[channel]])");
    }
  }
  // Reported only when nothing else is wrong, since an earlier error may be the reason that no
  // channel was read.
  if (config.channels.empty() && errors.list.empty()) errors.add(1, "no channels ([[channel]])");
  check_duplicates(config, errors);
  read_commands(root, config, errors);
  if (!config.stdout_sink && !config.mqtt.enabled && errors.list.empty())
    errors.add(1, "no sink: enable [stdout] or [mqtt]");
  // keep_shard builds this same text to recognise the default, so the two must change together.
  if (config.mqtt.client_id.empty()) config.mqtt.client_id = "qelta-gateway-" + config.gateway_id;

  result.errors = errors.list;
  // Moves the draft out, so config must not be used after this point.
  if (result.errors.empty()) result.config = std::move(config);
  return result;
}

ConfigResult load_config(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, {path + ":0: cannot be read"}};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_config(text.str(), path);
}

// Processes that share one configuration must agree on this value without talking to each other,
// which std::hash does not promise between builds. Changing it moves channels to other shards.
uint64_t stable_hash(const std::string& text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  // unsigned char matters: a negative char would be sign-extended and flip the upper bits too,
  // giving other results on platforms where char is signed. The multiplication wraps modulo 2^64
  // by design of the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Needs an accepted configuration, a count of at least 1 and an index from 0 to count - 1. Each
// channel then falls to exactly one index: with count 3, a hash of 10 leaves remainder 1 and goes
// to shard 1. A shard may end up with no channels, and operators and rules are not filtered.
void keep_shard(Config& config, int index, int count) {
  std::vector<Channel> kept;
  for (auto& c : config.channels)
    if (stable_hash(c.devices.front().id) % static_cast<uint64_t>(count) == static_cast<uint64_t>(index))
      kept.push_back(std::move(c));
  config.channels = std::move(kept);
  // Shards of one configuration meet at one broker: each needs a client id of its own there (a
  // broker drops the older of two connections with one id), unless the configuration names one.
  if (config.mqtt.client_id == "qelta-gateway-" + config.gateway_id)
    config.mqtt.client_id += "-shard" + std::to_string(index) + "of" + std::to_string(count);
}

}  // namespace qelta::gateway
