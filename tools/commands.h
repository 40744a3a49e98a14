// The qelta tool's commands. Each family's file registers its commands (and its part of the
// demo) with QELTA_COMMAND; each becomes a subcommand, and "demo" runs every demo session in
// order. The device commands are the family groups of cli.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelta::tool {

struct Command {
  std::string name;  // "demo-kac", "poll", ...
  std::string summary;
  std::function<int(const std::vector<std::string>& args)> run;  // exit code
  int demo_order = 0;                                            // > 0: part of "qelta demo", run in increasing order
};

std::vector<Command>& commands();

struct CommandRegistrar {
  explicit CommandRegistrar(Command c) { commands().push_back(std::move(c)); }
};

// Prints bytes as hexadecimal pairs, for what went over the wire.
std::string hex(const uint8_t* bytes, size_t count);
// Prints "name -> code" and returns whether the code is 0.
bool report(const char* what, int32_t status);

}  // namespace qelta::tool

#define QELTA_TOOL_CONCAT2(a, b) a##b
#define QELTA_TOOL_CONCAT(a, b) QELTA_TOOL_CONCAT2(a, b)
#define QELTA_COMMAND(...)                                                   \
  [[maybe_unused]] static ::qelta::tool::CommandRegistrar QELTA_TOOL_CONCAT( \
      qelta_command_, __LINE__)(::qelta::tool::Command{__VA_ARGS__})
