// The discovery responder of simulated ZWL units, on UDP port 4660 of the network namespace it is
// started in, until SIGTERM. Units are given as MAC,ADDRESS,MASK,GATEWAY,NAME,SETUP-RESULT.
//   zwl_finder_device 0012AB34CD56,10.201.0.50,255.255.255.0,10.201.0.254,door-north,0 ...
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sim/zwl/finder.h"

namespace {

// Builds the full unit list from the arguments, then serves it from one finder until a signal
// handler sets g_stop. That flag is the only link between the handler and serve, and a malformed
// argument ends the run before the finder exists.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

bool parse_unit(const std::string& text, qelta::sim::zwl::FinderUnit& unit) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  // getline yields no part after a final comma, so a missing setup result leaves five parts and is
  // refused, while an empty name between two commas still counts as a part.
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() != 6 || parts[0].size() != 12) return false;
  unit.mac = qelta::sim::zwl::mac_from_text(parts[0]);
  unit.address = qelta::sim::zwl::ipv4_from_text(parts[1]);
  unit.mask = qelta::sim::zwl::ipv4_from_text(parts[2]);
  unit.gateway = qelta::sim::zwl::ipv4_from_text(parts[3]);
  unit.name = parts[4];
  unit.setup_result = static_cast<uint8_t>(std::stoul(parts[5]));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<qelta::sim::zwl::FinderUnit> units;
  for (int i = 1; i < argc; ++i) {
    qelta::sim::zwl::FinderUnit unit;
    if (!parse_unit(argv[i], unit)) {
      std::fprintf(stderr, "zwl_finder_device: not a unit: %s\n", argv[i]);
      // Status 2 tells a bad argument from status 1, a failed serve.
      return 2;
    }
    units.push_back(unit);
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  qelta::sim::zwl::ZwlFinder finder(units);
  if (!finder.serve(4660, g_stop)) {
    std::perror("zwl_finder_device: UDP port 4660");
    return 1;
  }
  return 0;
}
