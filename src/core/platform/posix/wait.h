// poll() on one descriptor with a millisecond budget that survives signals.
#pragma once

#include <poll.h>

#include <cstdint>

namespace qelta::core::platform {

// > 0: events in `revents`; 0: the budget ran out; < 0: poll failed.
int wait_for(int fd, short events, int64_t timeout_ms, short& revents);

}  // namespace qelta::core::platform
