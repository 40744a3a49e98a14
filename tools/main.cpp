// qelta: demo, commissioning and diagnostics.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace qelta::tool {

std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

std::string hex(const uint8_t* bytes, size_t count) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

bool report(const char* what, int32_t status) {
  std::printf("  %-40s -> %d\n", what, status);
  return status == 0;
}

}  // namespace qelta::tool

namespace {

int usage() {
  std::fprintf(stderr, "usage: qelta <command> [args]\ncommands:\n  %-14s %s\n", "demo",
               "every family's session against simulated devices");
  for (const auto& c : qelta::tool::commands()) std::fprintf(stderr, "  %-14s %s\n", c.name.c_str(), c.summary.c_str());
  return 2;
}

int run_demo() {
  std::vector<const qelta::tool::Command*> parts;
  for (const auto& c : qelta::tool::commands())
    if (c.demo_order > 0) parts.push_back(&c);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string name = argv[1];
  if (name == "demo") return run_demo();
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : qelta::tool::commands())
    if (c.name == name) return c.run(args);
  return usage();
}
