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

// Exit codes: 0 success, 1 a device or line failure (the library returned a failure), 2 wrong
// arguments.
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
  int32_t family = 0;        // QELTA_FAMILY_...: how the library's codes read for this group
  int32_t address_max = -1;  // the highest address the group's frames carry; -1: no --address

  // Adds the options to a family's group; `address_max` (a QELTA_..._ADDRESS_MAX, or -1 for a
  // group without addresses) bounds --address.
  void add_options(CLI::App& group, int32_t family_code, int32_t highest_address);
  // The name and number to open, after mapping --serial-path. Exits with a usage error when
  // neither --channel nor --serial-path was given, or when --address is outside the range the
  // family's frame carries (a larger address would reach another device).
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
  bool is_open() const { return id_ != 0; }
  // Closes and opens again (after a transfer failure); returns the open's status.
  int32_t reopen();
  // For a command that runs until stopped (poll --follow), after each exchange: opens the channel
  // again when the status says it is lost (the library's class "channel"), when it is not open
  // (an earlier reopen failed), or after kLineFailuresBeforeReopen line failures in a row (a TCP
  // peer that went away answers nothing rather than closing). A failed reopen is reported.
  void recover(int32_t status);
  static constexpr int kLineFailuresBeforeReopen = 3;

 private:
  std::string name_;
  int32_t number_ = 0;
  int32_t id_ = 0;
  int line_failures_ = 0;
};

// One result: ordered fields, printed as "name: value" lines or one JSON object.
class Output {
 public:
  Output& text(const std::string& name, const std::string& value);
  Output& number(const std::string& name, int64_t value);
  Output& flag(const std::string& name, bool value);  // JSON true/false, text yes/no
  // A number the library gives as hexadecimal text (event codes, kinds, doors), printed as a
  // number: the same number the gateway records. Nothing is added for an empty text.
  Output& hex_number(const std::string& name, const char* field, size_t size);
  // Card bytes: as text when they are printable characters (digits the library converted), else
  // as hexadecimal pairs; trailing zero bytes are not shown.
  Output& card(const std::string& name, const uint8_t* bytes, size_t size);
  // A device clock: "clock" in the tool's one form, and under --json the device's own texts too.
  Output& clock(const std::string& date, const std::string& time);
  Output& hex(const std::string& name, const uint8_t* bytes, size_t count);
  Output& list(const std::string& name, const std::vector<Output>& items);
  void print() const;  // to stdout, then clears the fields
  std::string json() const;

 private:
  struct Field {
    std::string name;
    std::string value;  // JSON form
    std::string shown;  // text form
    bool json_only = false;
  };
  std::vector<Field> fields_;
};

struct Settings {
  bool json = false;
  bool trace = false;
  std::string pcap;    // --pcap FILE: the session's frames as a capture
  int32_t family = 0;  // QELTA_FAMILY_... of the command being run (set when its channel opens)
};
Settings& settings();

// Fails the command unless `status` is 0: prints "<call>: <code> <name> (<class>): <text>", the
// text as it reads for the command's family (with --json the object {"ok": false, "code", "name",
// "class", "text", "call"} on stdout) and exits with kExitFailure.
void check(const char* call, int32_t status);
// check() for devices that give an error value with status 0x01 (1001): it is printed too.
void check(const char* call, int32_t status, int64_t error_value);
// The same, without exiting; returns whether the status is 0.
bool report_failure(const char* call, int32_t status);

// The clock-set texts every family with a clock takes ("20YYMMDDW", "HHMMSS": W the day of the
// week, 0 Sunday) for `when`: "now" (host local time) or "YYYY-MM-DDThh:mm:ss". Exits with a
// usage error otherwise.
std::pair<std::string, std::string> clock_set_texts(const std::string& when);
// `time set [now|YYYY-MM-DDThh:mm:ss]` under a family's `time` command: `set` sends the clock-set
// texts, then the clock set is printed.
void add_clock_set(CLI::App& time, std::function<void(const std::string& date, const std::string& clock)> set);
// A device's clock texts ("202403096" "140507", "2024/03/09 6 " "14:05:07", ...) in the one form
// the tool prints, "YYYY-MM-DD hh:mm:ss"; empty when the texts hold too few digits.
std::string clock_text(const std::string& date, const std::string& time);

// Whether the channel is lost and must be opened again (the library's class of the code).
bool channel_lost(int32_t status);

// A usage error: prints "qelta: <message>" and exits with kExitUsage.
[[noreturn]] void usage_error(const std::string& message);

// After a failed parse: the first word of the command line that names no command or option where
// it stands, as a message that names it, suggests a valid word within two edits ("did you mean
// 'kac'?") and points to --help; empty when every word is known.
std::string unknown_word(CLI::App& app, int argc, char** argv);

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
