#include "core/platform/win32/process.h"

#include <winsock2.h>

#include <cstdio>

#include "core/platform/platform.h"

namespace qelta::core::platform {
namespace {

// The channel table's lock: unnamed, created not owned. Without it (creation failed) every
// wait fails and channels do not open.
HANDLE table_mutex = nullptr;

}  // namespace

void process_attach() {
  table_mutex = CreateMutexA(nullptr, FALSE, nullptr);
  if (table_mutex == nullptr) {
    // The one message the library shows; loading goes on without the lock.
    char text[64];
    std::snprintf(text, sizeof text, "CreateMutex error: %d\n", static_cast<int>(GetLastError()));
    MessageBoxA(nullptr, text, "SDK", MB_OK);
  }
  // A failure shows later as sockets that do not open.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

void process_detach() {
  WSACleanup();
  if (table_mutex != nullptr) CloseHandle(table_mutex);
  table_mutex = nullptr;
}

bool lock_table(uint32_t timeout_ms) {
  const DWORD rc = WaitForSingleObject(table_mutex, timeout_ms);
  if (rc == WAIT_OBJECT_0) return true;
  // Obtained from a thread that ended holding it: that counts as failure, and the lock is
  // released again so that it is free.
  if (rc == WAIT_ABANDONED) ReleaseMutex(table_mutex);
  return false;
}

bool unlock_table() { return ReleaseMutex(table_mutex) != 0; }

}  // namespace qelta::core::platform
