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
#include <memory>

#include "qelta.h"

namespace qelta::tool {

// The list is a local static because GroupRegistrar objects in other sources push into it during
// static initialization, whose order across sources is not fixed; the first caller constructs it.
std::vector<GroupSetup>& groups() {
  static std::vector<GroupSetup> all;
  return all;
}

Settings& settings() {
  static Settings s;
  return s;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "qelta: %s\n", message.c_str());
  throw Exit{kExitUsage};
}

namespace {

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

void Link::add_options(CLI::App& group, int32_t family_code, int32_t highest_address) {
  family = family_code;
  address_max = highest_address;
  group.add_option("--channel", channel, "device to open: IPv4:PORT or COMn:BAUD");
  group.add_option("--serial-path", serial_path,
                   "serial device to use, e.g. /dev/ttyUSB0 (as COM1 unless --channel names a COM port)");
  group.add_option("--baud", baud, "baud rate of a serial port without one in --channel")->capture_default_str();
  if (highest_address >= 0)
    group.add_option("--address", address, "device address, 0.." + std::to_string(highest_address))
        ->capture_default_str();
  group.add_option("--timeout", timeout_ms, "read time-out in ms")->capture_default_str();
  group.add_option("--pcap", settings().pcap, "record every frame written and read to a pcapng capture FILE")
      ->option_text("FILE");
}

std::pair<std::string, int32_t> Link::endpoint() const {
  if (address_max >= 0 && (address < 0 || address > address_max))
    usage_error("--address " + std::to_string(address) + " is outside 0.." + std::to_string(address_max) +
                ", the addresses this command's frame carries");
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
  settings().family = link.family;
}

Channel::~Channel() {
  if (id_ != 0) qeltaCloseChannel(id_);
}

int32_t Channel::reopen() {
  if (id_ != 0) qeltaCloseChannel(id_);
  // Zero means no open channel. Clearing it before the new attempt keeps the destructor from
  // closing the old number a second time if the open fails.
  id_ = 0;
  int32_t id = 0;
  const int32_t s = qeltaOpenChannel(&id, name_.c_str(), number_);
  if (s == QELTA_OK) id_ = id;
  return s;
}

void Channel::recover(int32_t status) {
  if (status == QELTA_OK || status == QELTA_ERR_NO_RECORDS) {
    line_failures_ = 0;
    return;
  }
  if (is_open() && !channel_lost(status) && ++line_failures_ < kLineFailuresBeforeReopen) return;
  line_failures_ = 0;
  report_failure("reconnect", reopen());
}

namespace {

// Levenshtein distance, for suggestions.
size_t edits(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  constexpr size_t kMostEdits = 2;
  std::string best;
  size_t best_edits = kMostEdits + 1;
  for (const auto& c : candidates)
    if (const size_t e = edits(word, c); e < best_edits) {
      best = c;
      best_edits = e;
    }
  return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

std::string command_path(const CLI::App* at) {
  std::string path;
  for (; at != nullptr; at = at->get_parent())
    path = (at->get_parent() == nullptr ? "qelta" : at->get_name()) + (path.empty() ? "" : " " + path);
  return path;
}

// An option where it stands: on the command or, as the tool's options fall through, a parent.
const CLI::Option* option_at(const CLI::App* at, const std::string& name) {
  for (; at != nullptr; at = at->get_parent())
    if (const CLI::Option* o = at->get_option_no_throw(name)) return o;
  return nullptr;
}

}  // namespace

std::string unknown_word(CLI::App& app, int argc, char** argv) {
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--" || at->get_allow_extras()) return "";  // the rest is the command's own
    const std::string see = "; see '" + command_path(at) + " --help'";
    if (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]))) {
      const std::string name = word.substr(0, word.find('='));
      if (const CLI::Option* o = option_at(at, name)) {
        if (o->get_type_size_max() > 0 && word.find('=') == std::string::npos) ++i;  // its value
        continue;
      }
      std::vector<std::string> names;
      for (const CLI::App* a = at; a != nullptr; a = a->get_parent())
        for (const CLI::Option* o : a->get_options()) {
          for (const auto& n : o->get_lnames()) names.push_back("--" + n);
          for (const auto& n : o->get_snames()) names.push_back("-" + n);
        }
      return "unknown option '" + name + "'" + suggestion(name, names) + see;
    }
    const auto subs = at->get_subcommands([](CLI::App*) { return true; });
    const auto named = std::find_if(subs.begin(), subs.end(), [&](CLI::App* s) { return s->check_name(word); });
    if (named != subs.end()) {
      at = *named;
      continue;
    }
    const bool takes_words = !at->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    if (subs.empty() || takes_words) continue;  // a value of the command
    std::vector<std::string> names;
    for (const CLI::App* s : subs) names.push_back(s->get_name());
    return "unknown command '" + word + "'" + suggestion(word, names) + see;
  }
  return "";
}

Output& Output::text(const std::string& name, const std::string& value) {
  fields_.push_back({name, json_string(value), value});
  return *this;
}

Output& Output::number(const std::string& name, int64_t value) {
  fields_.push_back({name, std::to_string(value), std::to_string(value)});
  return *this;
}

Output& Output::hex_number(const std::string& name, const char* field, size_t size) {
  const std::string digits = field_text(field, size);
  if (digits.empty()) return *this;
  return number(name, std::strtoll(digits.c_str(), nullptr, 16));
}

Output& Output::card(const std::string& name, const uint8_t* bytes, size_t size) {
  size_t used = size;
  while (used > 0 && bytes[used - 1] == 0) --used;
  const bool printable = std::all_of(bytes, bytes + used, [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
  if (printable) return text(name, std::string(reinterpret_cast<const char*>(bytes), used));
  return hex(name, bytes, used);
}

Output& Output::clock(const std::string& date, const std::string& time) {
  text("clock", clock_text(date, time));
  fields_.push_back({"device_date", json_string(date), date, true});
  fields_.push_back({"device_time", json_string(time), time, true});
  return *this;
}

Output& Output::flag(const std::string& name, bool value) {
  fields_.push_back({name, value ? "true" : "false", value ? "yes" : "no"});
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
    for (const auto& f : items[i].fields_)
      if (!f.json_only) shown += " " + f.name + "=" + f.shown;
  }
  fields_.push_back({name, value + "]", std::to_string(items.size()) + shown});
  return *this;
}

// Names are escaped here, but values are inserted as they are because the adding methods already
// stored them in JSON form.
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
    for (const auto& f : fields_)
      if (!f.json_only) std::printf("%s: %s\n", f.name.c_str(), f.shown.c_str());
  }
  std::fflush(stdout);
}

namespace {

// A failure as text on stderr, or with --json as one object on stdout. `error_value` (>= 0) is
// the device's own error value that comes with status 0x01.
bool report(const char* call, int32_t status, int64_t error_value) {
  if (status == QELTA_OK) return true;
  // Opening (and opening again) is the channel's own call: its codes read as the channel's.
  const bool opening = std::strcmp(call, "qeltaOpenChannel") == 0 || std::strcmp(call, "reconnect") == 0;
  const char* text = qeltaStatusTextFor(status, opening ? QELTA_FAMILY_CHANNEL : settings().family);
  const char* name = qeltaStatusName(status);
  const char* cls = qeltaStatusClassName(qeltaStatusClass(status));
  char value[32] = "";
  if (error_value >= 0 && status == QELTA_ERR_DEVICE_ERROR)
    std::snprintf(value, sizeof value, "0x%04llX", static_cast<unsigned long long>(error_value));
  if (settings().json) {
    Output out;
    out.flag("ok", false).number("code", status).text("name", name).text("class", cls).text("text", text);
    out.text("call", call);
    if (value[0] != '\0') out.text("error_value", value);
    std::printf("%s\n", out.json().c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "qelta: %s: %d %s (%s): %s\n", call, status, name, cls, text);
    if (value[0] != '\0') std::fprintf(stderr, "qelta: %s: the device's error value %s\n", call, value);
  }
  return false;
}

}  // namespace

bool report_failure(const char* call, int32_t status) { return report(call, status, -1); }

bool channel_lost(int32_t status) { return qeltaStatusClass(status) == QELTA_CLASS_CHANNEL; }

void check(const char* call, int32_t status) {
  if (!report(call, status, -1)) throw Exit{kExitFailure};
}

void check(const char* call, int32_t status, int64_t error_value) {
  if (!report(call, status, error_value)) throw Exit{kExitFailure};
}

std::pair<std::string, std::string> clock_set_texts(const std::string& when) {
  std::tm t{};
  if (when == "now") {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &t);
  } else {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    if (std::sscanf(when.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &end) !=
            6 ||
        year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59 || hour < 0 || minute < 0 || second < 0)
      usage_error("give 'now' or YYYY-MM-DDThh:mm:ss (2000..2099), not '" + when + "'");
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    std::tm normal = t;
    if (timegm(&normal) == -1 || normal.tm_mday != day) usage_error("no such day: '" + when + "'");
    t.tm_wday = normal.tm_wday;
  }
  char date[64], clock[48];
  std::snprintf(date, sizeof date, "20%02d%02d%02d%d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_wday);
  std::snprintf(clock, sizeof clock, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return {date, clock};
}

void add_clock_set(CLI::App& time, std::function<void(const std::string& date, const std::string& clock)> set) {
  auto when = std::make_shared<std::string>("now");
  auto* command = time.add_subcommand("set", "set the clock: 'now' (host local time) or YYYY-MM-DDThh:mm:ss");
  command->add_option("when", *when, "now | YYYY-MM-DDThh:mm:ss")->capture_default_str();
  command->callback([when, set] {
    const auto [date, clock] = clock_set_texts(*when);
    set(date, clock);
    Output().clock(date, clock).print();
  });
}

std::string clock_text(const std::string& date, const std::string& time) {
  std::string d, t;
  for (const char c : date)
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  for (const char c : time)
    if (std::isdigit(static_cast<unsigned char>(c))) t += c;
  if (d.size() < 8 || t.size() < 6) return "";
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + t.substr(0, 2) + ":" + t.substr(2, 2) +
         ":" + t.substr(4, 2);
}

std::vector<uint8_t> parse_hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  // Holds the first digit of an unfinished pair, or -1 between pairs. For "19", '1' sets it to 1,
  // then '9' stores 1 * 16 + 9 = 0x19 and resets it.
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

// strnlen stops at the field's size, so a field filled to its last byte without a zero is not read
// past its end.
std::string field_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void SecretSource::add_options(CLI::App& command, const std::string& what) {
  command.add_option("--" + what + "-file", file, "read the " + what + " from the first line of this file");
  command.add_option("--" + what + "-env", env, "read the " + what + " from this environment variable");
}

// The file wins over the environment variable, and the terminal comes last. An option that is
// given but cannot be read is a usage error, not a reason to try the next source.
std::string SecretSource::read(const std::string& prompt) const {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) usage_error("cannot read " + file);
    std::string line;
    std::getline(in, line);
    // getline leaves the carriage return of a CRLF file, which would otherwise become part of the
    // secret.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    if (value == nullptr) usage_error("environment variable " + env + " is not set");
    return value;
  }
  // Returning empty here keeps a command with piped input from waiting for, or consuming, a line
  // of stdin.
  if (prompt.empty() || !isatty(STDIN_FILENO)) return {};
  std::fprintf(stderr, "%s: ", prompt.c_str());
  termios before{};
  const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
  if (terminal) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before echo went off. The settings saved in `before` are
    // put back after the line is read.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  // With echo off the user's Enter does not move the cursor, so the line is ended here.
  std::fprintf(stderr, "\n");
  return line;
}

void AgentCode::add_options(CLI::App& group) {
  source.add_options(group, "agent-code");
  group.add_flag("--agent-code-from-device", from_device, "read the controller's agent code and use it");
}

// Reading from the device takes precedence over the file and the variable, and needs the channel
// already open. The empty prompt means the user is not asked.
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

// The line format of the library's own trace (QELTA_TRACE=stderr), so that --trace reads alike:
// "qelta <seconds>.<microseconds> ch <channel> -> | <- | => | <= <count>: <hex pairs>".
void QELTA_CALL print_frame(void*, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                            uint64_t time_us) {
  const char* mark = direction == QELTA_TRACE_WRITTEN             ? "->"
                     : direction == QELTA_TRACE_READ              ? "<-"
                     : direction == QELTA_TRACE_DATAGRAM_SENT     ? "=>"
                     : direction == QELTA_TRACE_DATAGRAM_RECEIVED ? "<="
                                                                  : "??";
  const std::string hex = hex_text(bytes, static_cast<size_t>(count));
  std::fprintf(stderr, "qelta %llu.%06llu ch %d %s %d:%s%s\n", static_cast<unsigned long long>(time_us / 1000000),
               static_cast<unsigned long long>(time_us % 1000000), channel, mark, count, count > 0 ? " " : "",
               hex.c_str());
}

struct ProgressState {
  const char* what = "";
  long frames = 0;
  long bytes = 0;
};
// One shared state, since the callback's context serves only as a flag; two DumpProgress objects
// alive at once would overwrite each other's counts.
ProgressState progress;

void QELTA_CALL count_frame(void* context, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                            uint64_t time_us) {
  // A non-null context means --trace is on, so the frame is printed as well as counted.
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
