// qelta-sim: serves a simulated device over loopback TCP or a pseudo-terminal until stopped.
//   qelta-sim <device> [--tcp PORT | --pty] [key=value ...]
#include <csignal>
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "sim/link/servers.h"
#include "sim/registry.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

int usage() {
  std::fprintf(stderr, "usage: qelta-sim <device> [--tcp PORT | --pty] [key=value ...]\ndevices:\n");
  for (const auto& d : qelta::sim::devices()) std::fprintf(stderr, "  %-8s %s\n", d.name.c_str(), d.summary.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const auto* device = qelta::sim::find_device(argv[1]);
  if (device == nullptr) return usage();
  bool pty = false;
  int port = 0;
  qelta::sim::Options options;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pty") == 0) {
      pty = true;
    } else if (std::strcmp(argv[i], "--tcp") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (const char* eq = std::strchr(argv[i], '=')) {
      options[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
    } else {
      return usage();
    }
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  qelta::sim::Session session;
  try {
    session = device->make(options);
  } catch (const std::exception& e) {  // an option the device cannot take
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  std::unique_ptr<qelta::sim::TcpServer> tcp;
  std::unique_ptr<qelta::sim::PtyLink> link;
  if (pty) {
    link = std::make_unique<qelta::sim::PtyLink>(session);
    std::printf("%s on %s\n", device->name.c_str(), link->slave_path().c_str());
  } else {
    tcp = std::make_unique<qelta::sim::TcpServer>(session, static_cast<uint16_t>(port));
    std::printf("%s on 127.0.0.1:%u\n", device->name.c_str(), tcp->port());
  }
  std::fflush(stdout);
  while (!stop_requested) pause();
  return 0;
}
