// For programs linked with the library's objects rather than loading QELTA.dll (the unit
// tests): the same process start and stop, from a static object.
#include "core/platform/win32/process.h"

namespace {

struct ProcessLifetime {
  ProcessLifetime() { qelta::core::platform::process_attach(); }
  ~ProcessLifetime() { qelta::core::platform::process_detach(); }
} lifetime;

}  // namespace
