// The qelta tool's command line: one subcommand group per device family, each in a file of its
// own that registers itself with QELTA_TOOL_GROUP. Groups call the library through its public
// header only, and print through Output, so that every command speaks text or JSON alike and
// every failure shows its code and text.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qelta::tool {

// Exit codes: 0 success, 1 the library returned a failure, 2 wrong arguments.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown by a command to end with an exit code (caught in main, never crosses the library).
struct Exit {
  int code;
};

// How to reach a device: --channel NAME:NUMBER ("192.168.1.20:4001", "COM3:9600"),
// --serial-path /dev/ttyUSB0 (COM1 mapped to that path unless --channel names another COM port),
// --baud, --address, --timeout.
struct Link {
  std::string channel;
  std::string serial_path;
  int32_t baud = 9600;
  int32_t address = 1;
  uint32_t timeout_ms = 1000;

  // Adds the options to a family's group.
  void add_options(CLI::App& group, bool with_address = true);
  // The name and number to open, after mapping --serial-path. Exits with a usage error when
  // neither --channel nor --serial-path was given.
  std::pair<std::string, int32_t> endpoint() const;
};

// An open channel for the length of a command: opened from the link (a failure ends the command
// with its code and text), closed at the end.
class Channel {
 public:
  explicit Channel(const Link& link);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  int32_t id() const { return id_; }
  // Closes and opens again (after a transfer failure); returns the open's status.
  int32_t reopen();

 private:
  std::string name_;
  int32_t number_ = 0;
  int32_t id_ = 0;
};

// One result: ordered fields, printed as "name: value" lines or one JSON object.
class Output {
 public:
  Output& text(const std::string& name, const std::string& value);
  Output& number(const std::string& name, int64_t value);
  Output& hex(const std::string& name, const uint8_t* bytes, size_t count);
  Output& list(const std::string& name, const std::vector<Output>& items);
  void print() const;  // to stdout, then clears the fields
  std::string json() const;

 private:
  struct Field {
    std::string name;
    std::string value;  // JSON form
    std::string shown;  // text form
  };
  std::vector<Field> fields_;
};

struct Settings {
  bool json = false;
  bool trace = false;
  std::string pcap;  // --pcap FILE: the session's frames as a capture
};
Settings& settings();

// Fails the command unless `status` is 0: prints "<call>: <code> <text>" (or a JSON object) and
// exits with kExitFailure.
void check(const char* call, int32_t status);
// check() for devices that give an error value with status 0x01 (1001): it is printed too.
void check(const char* call, int32_t status, int64_t error_value);
// The same, without exiting; returns whether the status is 0.
bool report_failure(const char* call, int32_t status);

// Host local time as the clock-set texts of the TKB, QV and ZWL families ("20YYMMDDW", "HHMMSS").
std::pair<std::string, std::string> local_clock_texts();

// Hexadecimal bytes from text: "19 05 01 FF", "1905 01ff"; exits with a usage error otherwise.
std::vector<uint8_t> parse_hex(const std::string& text);
std::string hex_text(const uint8_t* bytes, size_t count);
// A zero-terminated text field of a fixed size (text fields of records may fill their bytes).
std::string field_text(const char* field, size_t size);

// A secret (password, agent code) from a file (its first line) or an environment variable, or
// from the terminal with echo off. Never from the command line.
struct SecretSource {
  std::string file;
  std::string env;
  void add_options(CLI::App& command, const std::string& what);
  // `prompt` is shown when neither option was given and stdin is a terminal; empty when none.
  std::string read(const std::string& prompt) const;
};

// The agent code KAC-framed requests carry (KAC, KAC67, JXT, WVK): hexadecimal from a file or an
// environment variable, or read from the controller; none given leaves the library's as it is.
struct AgentCode {
  SecretSource source;
  bool from_device = false;
  void add_options(CLI::App& group);
  // Sets the process-wide agent code before the command's exchanges.
  void apply(const Link& link, int32_t channel) const;
};

// The frame trace of --trace, to stderr, or the capture file of --pcap (which takes the trace's
// one sink: --trace then prints nothing).
void start_trace();
// Progress of a long dump on stderr: counts the frames read while it runs.
class DumpProgress {
 public:
  explicit DumpProgress(const char* what);
  ~DumpProgress();
};

// Registration of the groups: each file adds its subcommands to the root app.
using GroupSetup = std::function<void(CLI::App& root)>;
std::vector<GroupSetup>& groups();
struct GroupRegistrar {
  explicit GroupRegistrar(GroupSetup setup) { groups().push_back(std::move(setup)); }
};

}  // namespace qelta::tool

#define QELTA_TOOL_GROUP_CONCAT2(a, b) a##b
#define QELTA_TOOL_GROUP_CONCAT(a, b) QELTA_TOOL_GROUP_CONCAT2(a, b)
#define QELTA_TOOL_GROUP(setup) \
  [[maybe_unused]] static ::qelta::tool::GroupRegistrar QELTA_TOOL_GROUP_CONCAT(qelta_group_, __LINE__)(setup)
