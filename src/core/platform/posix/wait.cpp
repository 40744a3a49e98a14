/*
 * Waits for events on one descriptor, restarting poll after a signal with only the time that is
 * left.
 */
#include "core/platform/posix/wait.h"

#include <cerrno>

#include "core/platform/platform.h"

namespace qelta::core::platform {

int wait_for(int fd, short events, int64_t timeout_ms, short& revents) {
  const int64_t deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    pollfd p{fd, events, 0};
    const int64_t left = deadline - monotonic_ms();
    // Clamped to 0 because a negative time-out makes poll wait forever; a spent budget still
    // checks once.
    const int rc = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
    if (rc < 0 && errno == EINTR) continue;
    revents = p.revents;
    return rc;
  }
}

}  // namespace qelta::core::platform
