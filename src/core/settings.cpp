/*
 * Keeps a table of device paths indexed by serial port number and turns a COM name into the path
 * to open. One lock guards the table, and lookups return a copy of the string.
 */
#include "core/settings.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/platform/platform.h"

namespace qelta::core {
namespace {

std::mutex paths_lock;
std::array<std::string, kMaxSerialPortNumber + 1> mapped_paths;

}  // namespace

Status set_serial_port_path(int32_t port_number, const char* device_path) {
  if (port_number < 1 || port_number > kMaxSerialPortNumber) return Status::Limit;
  if (device_path == nullptr) return Status::Limit;
  const size_t length = strnlen(device_path, kMaxDevicePathLength + 1);
  if (length > kMaxDevicePathLength) return Status::Limit;
  std::lock_guard guard(paths_lock);
  mapped_paths[port_number].assign(device_path, length);
  return Status::Ok;
}

std::string serial_device_path(const char* upper_case_name) {
  const char* digits = upper_case_name + 3;  // after "COM"
  int number = 0;
  for (const char* p = digits; *p; ++p) {
    // Testing the number before multiplying keeps it from overflowing on long digit strings.
    // COM2560 stops here at its last digit with number 256; COM256 leaves the loop with 256 and is
    // zeroed by the check after it.
    if (*p < '0' || *p > '9' || number > kMaxSerialPortNumber) {
      number = 0;
      break;
    }
    number = number * 10 + (*p - '0');
  }
  if (number > kMaxSerialPortNumber) number = 0;
  if (number > 0) {
    std::lock_guard guard(paths_lock);
    if (!mapped_paths[number].empty()) return mapped_paths[number];
  }
  return platform::default_serial_path(upper_case_name, number);
}

}  // namespace qelta::core
