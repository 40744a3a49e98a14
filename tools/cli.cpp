#include "cli.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "qelta.h"

namespace qelta::tool {

std::vector<GroupSetup>& groups() {
  static std::vector<GroupSetup> all;
  return all;
}

Settings& settings() {
  static Settings s;
  return s;
}

namespace {

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qelta: %s\n", message.c_str());
  throw Exit{kExitUsage};
}

bool is_com(const std::string& name) {
  return name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
         (name[2] == 'M' || name[2] == 'm') && std::isdigit(static_cast<unsigned char>(name[3]));
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

void Link::add_options(CLI::App& group, bool with_address) {
  group.add_option("--channel", channel, "device to open: IPv4:PORT or COMn:BAUD");
  group.add_option("--serial-path", serial_path,
                   "serial device to use, e.g. /dev/ttyUSB0 (as COM1 unless --channel names a COM port)");
  group.add_option("--baud", baud, "baud rate of a serial port without one in --channel")->capture_default_str();
  if (with_address) group.add_option("--address", address, "device address")->capture_default_str();
  group.add_option("--timeout", timeout_ms, "read time-out in ms")->capture_default_str();
  group.add_option("--pcap", settings().pcap, "record every frame written and read to a pcapng capture FILE")
      ->option_text("FILE");
}

std::pair<std::string, int32_t> Link::endpoint() const {
  if (channel.empty() && serial_path.empty())
    usage_error("give --channel IPv4:PORT, --channel COMn:BAUD or --serial-path PATH");
  std::string name = channel.empty() ? "COM1" : channel;
  int32_t number = baud;
  if (const auto colon = name.rfind(':'); colon != std::string::npos) {
    const std::string digits = name.substr(colon + 1);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || value <= 0 || value > 0x7FFFFFFF)
      usage_error("bad number in --channel " + channel);
    number = static_cast<int32_t>(value);
    name = name.substr(0, colon);
  } else if (!is_com(name)) {
    usage_error("--channel " + channel + " needs a port: IPv4:PORT");
  }
  if (!serial_path.empty()) {
    if (!is_com(name)) usage_error("--serial-path goes with a serial port (--channel COMn[:BAUD])");
    const int32_t port = std::atoi(name.c_str() + 3);
    check("qeltaSetSerialPortPath", qeltaSetSerialPortPath(port, serial_path.c_str()));
  }
  return {name, number};
}

Channel::Channel(const Link& link) {
  const auto [name, number] = link.endpoint();
  name_ = name;
  number_ = number;
  // A group's --pcap is known once its options are parsed: the capture starts before the channel
  // opens, so that the file names the device.
  if (!settings().pcap.empty()) start_trace();
  check("qeltaOpenChannel", qeltaOpenChannel(&id_, name_.c_str(), number_));
}

Channel::~Channel() {
  if (id_ != 0) qeltaCloseChannel(id_);
}

int32_t Channel::reopen() {
  if (id_ != 0) qeltaCloseChannel(id_);
  id_ = 0;
  int32_t id = 0;
  const int32_t s = qeltaOpenChannel(&id, name_.c_str(), number_);
  if (s == QELTA_OK) id_ = id;
  return s;
}

Output& Output::text(const std::string& name, const std::string& value) {
  fields_.push_back({name, json_string(value), value});
  return *this;
}

Output& Output::number(const std::string& name, int64_t value) {
  fields_.push_back({name, std::to_string(value), std::to_string(value)});
  return *this;
}

Output& Output::hex(const std::string& name, const uint8_t* bytes, size_t count) {
  const std::string text = hex_text(bytes, count);
  fields_.push_back({name, json_string(text), text});
  return *this;
}

Output& Output::list(const std::string& name, const std::vector<Output>& items) {
  std::string value = "[";
  std::string shown;
  for (size_t i = 0; i < items.size(); ++i) {
    value += (i ? "," : "") + items[i].json();
    shown += "\n ";
    for (const auto& f : items[i].fields_) shown += " " + f.name + "=" + f.shown;
  }
  fields_.push_back({name, value + "]", std::to_string(items.size()) + shown});
  return *this;
}

std::string Output::json() const {
  std::string out = "{";
  for (size_t i = 0; i < fields_.size(); ++i)
    out += (i ? "," : "") + json_string(fields_[i].name) + ":" + fields_[i].value;
  return out + "}";
}

void Output::print() const {
  if (settings().json) {
    std::printf("%s\n", json().c_str());
  } else {
    for (const auto& f : fields_) std::printf("%s: %s\n", f.name.c_str(), f.shown.c_str());
  }
  std::fflush(stdout);
}

bool report_failure(const char* call, int32_t status) {
  if (status == QELTA_OK) return true;
  if (settings().json) {
    Output out;
    out.text("call", call).number("status", status).text("text", qeltaStatusText(status));
    std::fprintf(stderr, "%s\n", out.json().c_str());
  } else {
    std::fprintf(stderr, "qelta: %s: %d %s\n", call, status, qeltaStatusText(status));
  }
  return false;
}

void check(const char* call, int32_t status) {
  if (!report_failure(call, status)) throw Exit{kExitFailure};
}

void check(const char* call, int32_t status, int64_t error_value) {
  if (status == QELTA_ERR_DEVICE_ERROR) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(error_value));
    std::fprintf(stderr, "qelta: %s: the device's error value %s\n", call, text);
  }
  check(call, status);
}

std::pair<std::string, std::string> local_clock_texts() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char date[64], clock[48];
  std::snprintf(date, sizeof date, "20%02d%02d%02d%d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_wday);
  std::snprintf(clock, sizeof clock, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return {date, clock};
}

std::vector<uint8_t> parse_hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  // Pairs of digits; a separator (space, colon, comma) may stand between pairs, never inside one.
  for (const char c : text) {
    if (c == ' ' || c == ':' || c == ',' || c == '\t') {
      if (high >= 0) usage_error("odd number of hexadecimal digits in: " + text);
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) usage_error("not hexadecimal: " + text);
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) usage_error("odd number of hexadecimal digits in: " + text);
  return bytes;
}

std::string hex_text(const uint8_t* bytes, size_t count) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

std::string field_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void SecretSource::add_options(CLI::App& command, const std::string& what) {
  command.add_option("--" + what + "-file", file, "read the " + what + " from the first line of this file");
  command.add_option("--" + what + "-env", env, "read the " + what + " from this environment variable");
}

std::string SecretSource::read(const std::string& prompt) const {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) usage_error("cannot read " + file);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    if (value == nullptr) usage_error("environment variable " + env + " is not set");
    return value;
  }
  if (prompt.empty() || !isatty(STDIN_FILENO)) return {};
  std::fprintf(stderr, "%s: ", prompt.c_str());
  termios before{};
  const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
  if (terminal) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  std::fprintf(stderr, "\n");
  return line;
}

void AgentCode::add_options(CLI::App& group) {
  source.add_options(group, "agent-code");
  group.add_flag("--agent-code-from-device", from_device, "read the controller's agent code and use it");
}

void AgentCode::apply(const Link& link, int32_t channel) const {
  std::vector<uint8_t> code;
  if (from_device) {
    uint8_t read[3] = {};
    int32_t count = 0;
    check("kacGetAgentCode", kacGetAgentCode(link.address, read, &count, channel, link.timeout_ms));
    code.assign(read, read + count);
  } else if (const std::string text = source.read(""); !text.empty()) {
    code = parse_hex(text);
  } else {
    return;
  }
  kacSetAgentCode(0, code.data(), static_cast<int32_t>(code.size()), 0, 0);
  std::fill(code.begin(), code.end(), 0);
}

namespace {

void QELTA_CALL print_frame(void*, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                            uint64_t time_us) {
  const char* mark = direction == QELTA_TRACE_WRITTEN ? "->" : direction == QELTA_TRACE_READ ? "<-" : "<>";
  std::fprintf(stderr, "trace %8.3f ms ch %d %s %s\n", static_cast<double>(time_us % 100000000) / 1000.0, channel, mark,
               hex_text(bytes, static_cast<size_t>(count)).c_str());
}

struct ProgressState {
  const char* what = "";
  long frames = 0;
  long bytes = 0;
};
ProgressState progress;

void QELTA_CALL count_frame(void* context, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                            uint64_t time_us) {
  if (context != nullptr) print_frame(nullptr, channel, direction, bytes, count, time_us);
  if (direction != QELTA_TRACE_READ) return;
  ++progress.frames;
  progress.bytes += count;
  if (progress.frames % 16 == 0)
    std::fprintf(stderr, "\r%s: %ld chunks, %ld bytes read", progress.what, progress.frames, progress.bytes);
}

}  // namespace

void start_trace() {
  if (!settings().pcap.empty()) {
    // Once: opening the capture again would start the file anew.
    static bool capturing = false;
    if (!capturing)
      check("qeltaSetTraceFile", qeltaSetTraceFile(settings().pcap.c_str(), QELTA_TRACE_FORMAT_PCAPNG, 0));
    capturing = true;
    return;
  }
  if (settings().trace) qeltaSetTrace(print_frame, nullptr);
}

// A capture keeps the trace while a dump runs: reopening it would start the file anew.
DumpProgress::DumpProgress(const char* what) {
  progress = ProgressState{what, 0, 0};
  if (!settings().pcap.empty()) return;
  static int with_trace = 1;
  qeltaSetTrace(count_frame, settings().trace ? &with_trace : nullptr);
}

DumpProgress::~DumpProgress() {
  if (!settings().pcap.empty()) {
    std::fprintf(stderr, "%s: done\n", progress.what);
    return;
  }
  if (settings().trace) {
    start_trace();
  } else {
    qeltaSetTrace(nullptr, nullptr);
  }
  std::fprintf(stderr, "\r%s: %ld chunks, %ld bytes read\n", progress.what, progress.frames, progress.bytes);
}

}  // namespace qelta::tool
