// The simulated devices that qelta-sim can serve, one per family. Each device file registers
// itself with QELTA_SIM_DEVICE; qelta-sim and the demo look devices up by name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/link/stream.h"

namespace qelta::sim {

// Options given on the qelta-sim command line as key=value (address=1, password=...).
using Options = std::map<std::string, std::string>;

struct DeviceEntry {
  std::string name;
  std::string summary;  // names every option the device takes as key=... (qelta-sim refuses others)
  // Makes a device and returns the session that serves it; the device lives as long as the
  // session object (shared by every connection to it).
  std::function<Session(const Options&)> make;
};

std::vector<DeviceEntry>& devices();
const DeviceEntry* find_device(const std::string& name);

struct DeviceRegistrar {
  explicit DeviceRegistrar(DeviceEntry entry) { devices().push_back(std::move(entry)); }
};

}  // namespace qelta::sim

#define QELTA_SIM_CONCAT2(a, b) a##b
#define QELTA_SIM_CONCAT(a, b) QELTA_SIM_CONCAT2(a, b)
#define QELTA_SIM_DEVICE(...)                                             \
  [[maybe_unused]] static ::qelta::sim::DeviceRegistrar QELTA_SIM_CONCAT( \
      qelta_sim_device_, __LINE__)(::qelta::sim::DeviceEntry{__VA_ARGS__})
