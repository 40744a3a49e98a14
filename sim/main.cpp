// qelta-sim: serves a simulated device over loopback TCP or a pseudo-terminal until stopped, so
// that an integrator develops and tests without hardware.
//   qelta-sim <device> [--tcp PORT | --pty] [--log] [key=value ...]
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sim/link/request_log.h"
#include "sim/link/servers.h"
#include "sim/registry.h"

namespace {

// The handler only sets this flag, since little else is allowed inside a signal handler; the wait
// loop in main acts on it.
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// A device's summary without its option list, and its options one by one (key=default), so that
// every device's options are listed alike whatever its summary's wording.
std::string device_description(const std::string& summary) {
  static const std::regex options(R"( ?\([^()]*=[^()]*\))");
  return std::regex_replace(summary, options, "");
}
std::vector<std::string> device_options(const std::string& summary) {
  std::vector<std::string> out;
  static const std::regex option(R"(([a-z_]+)=([^ ;()]*))");
  for (std::sregex_iterator it(summary.begin(), summary.end(), option), end; it != end; ++it) {
    std::string value = (*it)[2];
    while (!value.empty() && value.back() == ',') value.pop_back();
    out.push_back((*it)[1].str() + "=" + value);
  }
  return out;
}

std::string device_list() {
  std::string text = "devices (options as key=default):\n";
  for (const auto& d : qelta::sim::devices()) {
    char line[256];
    std::snprintf(line, sizeof line, "  %-8s %s\n", d.name.c_str(), device_description(d.summary).c_str());
    text += line;
    std::string options;
    for (const auto& o : device_options(d.summary)) options += " " + o;
    if (!options.empty()) text += std::string(11, ' ') + "options:" + options + "\n";
  }
  return text;
}

// The options a device takes are the key=... words of its summary.
std::set<std::string> device_keys(const qelta::sim::DeviceEntry& device) {
  std::set<std::string> keys;
  const std::regex key(R"(([a-z_]+)=)");
  // In a summary with "(address=1)" the match is "address=" and group 1 gives the key "address". A
  // key not written that way in the summary is refused by main.
  for (std::sregex_iterator it(device.summary.begin(), device.summary.end(), key), end; it != end; ++it)
    keys.insert((*it)[1]);
  return keys;
}

// --log: every chunk the device reads and every reply it writes, on stderr.
class LoggedStream final : public qelta::sim::Stream {
 public:
  explicit LoggedStream(qelta::sim::Stream& inner) : inner_(inner) {}
  int read(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    const int n = inner_.read(buffer, capacity, timeout_ms);
    // Timeouts (0) and a closed link (-1) carry no bytes and are not logged.
    if (n > 0) log("request", buffer, static_cast<size_t>(n));
    return n;
  }
  bool write(const uint8_t* data, size_t length) override {
    // Logged before the write, so a reply that fails to go out still appears.
    log("reply  ", data, length);
    return inner_.write(data, length);
  }

 private:
  static void log(const char* what, const uint8_t* bytes, size_t count) {
    // Static, so every LoggedStream shares it: connections run on their own threads and write to
    // the same stderr. The line is built first and the lock is held only while printing.
    static std::mutex lock;
    std::string line = what;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
      line += pair;
    }
    std::lock_guard<std::mutex> hold(lock);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  qelta::sim::Stream& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qelta-sim: a simulated device of the access-control system on 127.0.0.1 or a pseudo-terminal"};
  app.footer(device_list() +
             "It prints where it serves (\"kac on 127.0.0.1:PORT\" or \"kac on /dev/pts/N\") and "
             "serves until stopped (Ctrl-C).");
  std::string name;
  int port = 0;
  bool pty = false, log = false;
  size_t request_log = qelta::sim::kDefaultRequestLogLimit;
  std::vector<std::string> settings;
  app.add_option("device", name, "the device to serve")->required();
  auto* tcp = app.add_option("--tcp", port, "serve on this TCP port of 127.0.0.1 (0: a free one, the default)")
                  ->check(CLI::Range(0, 65535));
  app.add_flag("--pty", pty, "serve on a pseudo-terminal instead, as a serial device")->excludes(tcp);
  app.add_flag("--log", log, "print every request and reply (stderr)");
  app.add_option("--request-log", request_log, "requests the device keeps in memory, the latest (default 4096)")
      ->check(CLI::Range(size_t{1}, SIZE_MAX));
  app.add_option("settings", settings, "the device's options, key=value");
  app.set_version_flag("--version", "qelta-sim " QELTA_SIM_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  qelta::sim::set_request_log_limit(request_log);
  const auto* device = qelta::sim::find_device(name);
  if (device == nullptr) {
    std::fprintf(stderr, "qelta-sim: no device '%s'\n%s", name.c_str(), device_list().c_str());
    return 2;
  }
  const std::set<std::string> keys = device_keys(*device);
  qelta::sim::Options options;
  for (const auto& s : settings) {
    const auto eq = s.find('=');
    const std::string key = eq == std::string::npos ? s : s.substr(0, eq);
    if (eq == std::string::npos || keys.count(key) == 0) {
      std::fprintf(stderr, "qelta-sim: %s takes no option '%s' (%s)\n", device->name.c_str(), s.c_str(),
                   device->summary.c_str());
      return 2;
    }
    options[key] = s.substr(eq + 1);
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  qelta::sim::Session session;
  try {
    session = device->make(options);
  } catch (const std::exception& e) {  // an option value the device cannot take
    std::fprintf(stderr, "qelta-sim: %s\n", e.what());
    return 2;
  }
  if (log) {
    session = [inner = session](qelta::sim::Stream& stream) {
      LoggedStream logged(stream);
      inner(logged);
    };
  }
  std::unique_ptr<qelta::sim::TcpServer> server;
  std::unique_ptr<qelta::sim::PtyLink> link;
  try {
    if (pty) {
      link = std::make_unique<qelta::sim::PtyLink>(session);
      std::printf("%s on %s\n", device->name.c_str(), link->slave_path().c_str());
    } else {
      server = std::make_unique<qelta::sim::TcpServer>(session, static_cast<uint16_t>(port));
      std::printf("%s on 127.0.0.1:%u\n", device->name.c_str(), server->port());
    }
  } catch (const std::exception& e) {  // a busy port, no pseudo-terminal to be had
    if (pty) {
      std::fprintf(stderr, "qelta-sim: cannot open a pseudo-terminal: %s\n", e.what());
    } else {
      std::fprintf(stderr, "qelta-sim: cannot serve on 127.0.0.1:%d: %s\n", port, e.what());
    }
    return 1;
  }
  std::fflush(stdout);
  while (!stop_requested) pause();
  return 0;
}
