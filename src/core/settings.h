// Settings of this implementation, set through extension exports; each owned here.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace qelta::core {

constexpr int32_t kMaxSerialPortNumber = 255;
constexpr size_t kMaxDevicePathLength = 254;

// COMn names /dev/ttyS<n-1> unless mapped elsewhere. An empty path restores the default.
Status set_serial_port_path(int32_t port_number, const char* device_path);
// The device path of a serial name such as "COM3" (upper case): the mapped path, else the
// platform's own (on POSIX /dev/ttyS<n-1>, empty when the name is not COM followed by 1..255).
std::string serial_device_path(const char* upper_case_name);

}  // namespace qelta::core
