#include "sim/link/request_log.h"

#include <algorithm>

namespace qelta::sim {
namespace {

std::atomic<size_t> limit{kDefaultRequestLogLimit};

}  // namespace

void set_request_log_limit(size_t n) { limit = std::max<size_t>(n, 1); }
size_t request_log_limit() { return limit; }

}  // namespace qelta::sim
