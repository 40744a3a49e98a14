// qelta-gateway: polls a site's devices and publishes their events.
//   qelta-gateway --config site.toml [--shard i/N]
//   qelta-gateway check site.toml
//   qelta-gateway events --config site.toml --since SEQ|TIME|AGE [--limit N]
#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qelta-gateway --config site.toml [--shard i/N]\n"
               "       qelta-gateway check site.toml\n"
               "       qelta-gateway events --config site.toml --since SEQ|TIME|AGE [--limit N]\n");
  return 2;
}

int check(const std::string& path) {
  const auto result = qelta::gateway::load_config(path);
  for (const auto& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!result.config) return 1;
  std::printf("%s: ok (%zu channels, %zu devices)\n", path.c_str(), result.config->channels.size(),
              result.config->device_count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  return usage();
}
