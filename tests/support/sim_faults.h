// The faults a test queues on a simulated device, one for its next reply.
#pragma once

#include <utility>
#include <vector>

#include "sim/link/fault.h"

namespace qelta::test {

inline sim::Fault pieces(std::vector<size_t> cuts, int gap_ms) {
  sim::Fault f;
  f.cuts = std::move(cuts);
  f.gap_ms = gap_ms;
  return f;
}
inline sim::Fault status_byte(int status) {
  sim::Fault f;
  f.status = status;
  return f;
}
inline sim::Fault damaged_crc() {
  sim::Fault f;
  f.bad_check = true;
  return f;
}
inline sim::Fault silence() {
  sim::Fault f;
  f.silent = true;
  return f;
}

}  // namespace qelta::test
