/*
 * Holds the device list in a function-local static, so registrars can fill it during static
 * initialization.
 */
#include "sim/registry.h"

namespace qelta::sim {

std::vector<DeviceEntry>& devices() {
  static std::vector<DeviceEntry> all;
  return all;
}

const DeviceEntry* find_device(const std::string& name) {
  for (const auto& d : devices())
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace qelta::sim
