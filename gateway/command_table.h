// The commands the gateway carries to devices: per command and family, the export that does it
// and how the request's arguments map onto it. Arguments are checked against their row before a
// request is accepted, so a bad argument is refused with nothing sent. The README's command
// table lists the same rows for operators.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config.h"
#include "devices.h"

namespace qelta::gateway {

enum class ArgKind {
  Hex,      // card bytes as hexadecimal digits
  Digits,   // decimal digits as text (PINs, TKB card numbers)
  Text,     // printable ASCII text
  Integer,  // within low..high
  Time,     // RFC 3339 in UTC
};

struct ArgSpec {
  const char* name;
  ArgKind kind;
  bool required;
  int64_t low, high;  // Integer: the range; texts: the length in characters (Hex: in bytes)
  bool secret;        // masked in the audit
};

// What a command sends, given the device and its arguments; the status of its exchange and the
// result fields it read.
struct CommandContext {
  const Device& device;
  ChannelIo& io;    // the device's channel, open
  int32_t channel;  // its library channel number (io.id())
  uint32_t timeout_ms;
  const nlohmann::json& args;
  int64_t now_ms;            // the gateway's time, for clock.set without a time
  std::string device_clock;  // "local" or "utc": the zone device clocks keep
};
using CommandRunner = int32_t (*)(const CommandContext& context, nlohmann::json& result);

struct CommandRow {
  const char* command;
  Family family;
  const char* export_name;
  std::vector<ArgSpec> args;
  CommandRunner run;
};

// Every command name the gateway knows, whatever the family.
bool command_known(const std::string& command);
// The row of the command for the family; nullptr when the family has no export for it.
const CommandRow* find_command(const std::string& command, Family family);
const std::vector<CommandRow>& command_rows();
// Checks the arguments against the row: every required one present, none unknown, kinds and
// ranges. False with the reason.
bool check_args(const CommandRow& row, const nlohmann::json& args, std::string& reason);
// The arguments with secret values (a PIN) replaced by "***", for the audit and the log.
nlohmann::json masked_args(const std::string& command, const nlohmann::json& args);

}  // namespace qelta::gateway
