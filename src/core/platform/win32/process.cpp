#include "core/platform/win32/process.h"

#include <winsock2.h>

namespace qelta::core::platform {

void process_attach() {
  // A failure shows later as sockets that do not open.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

void process_detach() { WSACleanup(); }

}  // namespace qelta::core::platform
