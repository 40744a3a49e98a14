/*
 * Decides which operator may send which command to which device, and writes the same rules out as
 * a mosquitto ACL. Nothing is allowed unless a rule says so. Both uses pick devices through
 * device_selected, so a pattern means the same to the gateway and the broker. The ACL is coarser,
 * because a command topic names the device but not the command; command_allowed makes the finer
 * check.
 */
#include "command_rules.h"

namespace qelta::gateway {

bool glob_match(const std::string& pattern, const std::string& text) {
  // Iterative matching with one back-track point: linear in practice, never exponential.
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; `resume` remembers where its text began.
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      // On a mismatch the last star swallows one more character and matching restarts after it.
      // For a*c on abcc, the star takes b, c matches too early, then the star takes bc and the
      // final c ends both.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A tag must be equal as a whole; wildcards work on device ids only.
bool device_selected(const std::string& pattern, const Device& device) {
  if (pattern.rfind("tag:", 0) == 0) {
    const std::string tag = pattern.substr(4);
    for (const auto& t : device.tags)
      if (t == tag) return true;
    return false;
  }
  return glob_match(pattern, device.id);
}

// One rule has to name both the command and the device; two rules that each cover half don't add
// up. In a command list "*" stands for everything only as a whole entry, not as part of a name.
bool command_allowed(const Config& config, const std::string& op, const std::string& command, const Device& device) {
  for (const auto& rule : config.rules) {
    if (rule.op != op) continue;
    bool command_named = false, device_named = false;
    for (const auto& c : rule.commands) command_named |= c == "*" || c == command;
    for (const auto& d : rule.devices) device_named |= device_selected(d, device);
    if (command_named && device_named) return true;
  }
  return false;
}

std::string acl_text(const Config& config) {
  const std::string site = "qelta/" + config.site + "/";
  std::string out = "# mosquitto ACL for site " + config.site + " (qelta-gateway acl " + config.path + ")\n";
  // Commands are not for every reader: a request may carry a PIN.
  out += "# Every client reads the site's events, statuses, replies and audit; only the users below\n";
  out += "# publish, and only the gateway reads the commands.\n";
  for (const char* t : {"+/event", "+/status", "+/reply/+", "audit", "gateway/+/status", "+/cards/status"})
    out += "pattern read " + site + t + "\n";
  out += "\n";
  if (config.mqtt.username.empty()) {
    out += "# The gateway connects without a username ([mqtt] username): give it one, so that the broker\n";
    out += "# can tell it from the operators.\n";
  } else {
    out += "# the gateway\nuser " + config.mqtt.username + "\n";
    for (const char* t : {"+/event", "+/status", "+/reply/+", "audit", "+/cards/status"})
      out += "topic write " + site + t + "\n";
    out += "topic write " + site + "gateway/" + config.gateway_id + "/status\n";
    out += "topic read " + site + "+/command\n";
    out += "topic read " + site + "+/cards\n";
  }
  for (const auto& o : config.operators) {
    out += "\n# operator " + o.name + "\nuser " + o.name + "\n";
    for (const auto& c : config.channels)
      for (const auto& d : c.devices) {
        // Rights are gathered over all of the operator's rules before writing, so a device named
        // by several rules gets each line once.
        bool any = false, cards = false;
        for (const auto& rule : config.rules) {
          if (rule.op != o.name) continue;
          bool named = false;
          for (const auto& pattern : rule.devices) named |= device_selected(pattern, d);
          any |= named;
          // A card list (it carries PINs) goes only where a rule allows `cards`.
          for (const auto& c : rule.commands) cards |= named && (c == "*" || c == "cards");
        }
        if (any) out += "topic write " + site + d.id + "/command\n";
        if (cards) out += "topic write " + site + d.id + "/cards\n";
      }
  }
  return out;
}

}  // namespace qelta::gateway
