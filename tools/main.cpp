// qelta: commissioning and diagnostics against devices on the network or a serial port, one
// subcommand group per device family, and the demo sessions against simulated devices.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "qelta.h"

namespace qelta::tool {

// The list is created on the first call, so code in other files can use it even during static
// initialisation, whatever order those files are initialised in.
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

std::string hex(const uint8_t* bytes, size_t count) { return hex_text(bytes, count); }

// Zero counts as success; any other status is printed and returned as false, leaving the caller to
// decide whether to go on.
bool report(const char* what, int32_t status) {
  std::printf("  %-40s -> %d\n", what, status);
  return status == 0;
}

}  // namespace qelta::tool

namespace {

using namespace qelta::tool;

// Runs the commands with a positive demo_order, lowest first. A session that returns non-zero is
// counted and the rest still run, so one failure among four sessions gives "4 sessions, 1 failed"
// and a result of 1.
int run_demo() {
  std::vector<const Command*> parts;
  for (const auto& c : commands())
    if (c.demo_order > 0) parts.push_back(&c);
  // std::sort is not stable, so commands sharing a demo_order may run in either order.
  std::sort(parts.begin(), parts.end(), [](auto* a, auto* b) { return a->demo_order < b->demo_order; });
  int failures = 0;
  for (const auto* part : parts) {
    std::printf("== %s: %s\n", part->name.c_str(), part->summary.c_str());
    if (part->run({}) != 0) {
      ++failures;
      std::printf("   (%s did not complete)\n", part->name.c_str());
    }
    std::printf("\n");
  }
  std::printf("demo: %zu sessions, %d failed\n", parts.size(), failures);
  return failures == 0 ? 0 : 1;
}

void add_demos(CLI::App& app, int& exit_code) {
  app.add_subcommand("demo", "every family's demo session against simulated devices")->callback([&exit_code] {
    exit_code = run_demo();
  });
  for (const auto& c : commands()) {
    auto* sub = app.add_subcommand(c.name, c.summary);
    sub->allow_extras();
    // The callback keeps a reference to the element inside commands(), so the list must not grow
    // or be reordered between here and the end of parsing. Arguments CLI11 does not recognise
    // reach the command through remaining().
    sub->callback([&c, sub, &exit_code] { exit_code = c.run(sub->remaining()); });
  }
}

// A status name as typed, in the form compared: upper case, without "QELTA_" and "ERR_".
std::string name_key(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* prefix : {"QELTA_", "ERR_"})
    if (name.rfind(prefix, 0) == 0) name.erase(0, std::strlen(prefix));
  return name;
}

// A code given by number (1025) or by name (QELTA_ERR_TIMEOUT, ERR_TIMEOUT, timeout, any case).
int32_t parse_status(const std::string& word) {
  char* end = nullptr;
  const long number = std::strtol(word.c_str(), &end, 10);
  if (!word.empty() && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX) return static_cast<int32_t>(number);
  // The library names every code it returns; the highest lies below 20000.
  const std::string key = name_key(word);
  for (int32_t code = 0; code < 20000; ++code) {
    const std::string name = qeltaStatusName(code);
    if (name != "QELTA_ERR_UNKNOWN" && name != "QELTA_ERR_PLATFORM" && name_key(name) == key) return code;
  }
  usage_error("no status code is named '" + word + "'; give a number or a name such as QELTA_ERR_TIMEOUT");
}

void add_diagnostics(CLI::App& app) {
  auto* status = app.add_subcommand("status", "a status code's name, class and text (by number or name)");
  static std::vector<std::string> codes;
  status->add_option("code", codes, "status codes: 1025, QELTA_ERR_TIMEOUT, ERR_TIMEOUT or timeout")->required();
  status->callback([] {
    std::vector<int32_t> parsed;
    for (const auto& word : codes) parsed.push_back(parse_status(word));
    for (const int32_t c : parsed) {
      Output()
          .number("code", c)
          .text("name", qeltaStatusName(c))
          .text("class", qeltaStatusClassName(qeltaStatusClass(c)))
          .text("text", qeltaStatusText(c))
          .print();
    }
  });
  app.add_subcommand("version", "the library's version")->callback([] {
    int32_t major = 0, minor = 0, patch = 0, build = 0;
    char text[128];
    check("qeltaGetVersion", qeltaGetVersion(&major, &minor, &patch, &build, text, sizeof text));
    Output()
        .text("version", std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
                             std::to_string(build))
        .text("build", text)
        .print();
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qelta: talk to the access-control system's devices, on the network or a serial port"};
  app.fallthrough();
  app.require_subcommand(1);
  app.add_flag("--json", settings().json, "print results as JSON, one object a line");
  app.add_flag("--trace", settings().trace, "print every frame written and read (stderr)");
  app.add_option("--pcap", settings().pcap, "record every frame written and read to a pcapng capture FILE")
      ->option_text("FILE");
  app.footer(
      "Every failure prints the status code, its name, class and text and exits with 1; wrong arguments exit with "
      "2.");
  app.set_version_flag("--version", "qelta " QELTA_VERSION_STRING);
  int exit_code = 0;
  add_demos(app, exit_code);
  add_diagnostics(app);
  for (const auto& setup : groups()) setup(app);
  app.parse_complete_callback([] { start_trace(); });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // A misspelt word is named, with what it may have meant.
    if (const std::string unknown = unknown_word(app, argc, argv); !unknown.empty()) {
      std::fprintf(stderr, "qelta: %s\n", unknown.c_str());
      return kExitUsage;
    }
    app.exit(e);
    return kExitUsage;
  } catch (const Exit& e) {
    return e.code;
  }
  return exit_code;
}
