#include "sim/link/fault.h"

#include <algorithm>

namespace qelta::sim {

void FaultQueue::add(const Fault& fault) {
  std::lock_guard<std::mutex> g(lock_);
  faults_.push_back(fault);
}

Fault FaultQueue::next() {
  std::lock_guard<std::mutex> g(lock_);
  if (faults_.empty()) return {};
  Fault f = faults_.front();
  faults_.pop_front();
  return f;
}

bool FaultQueue::empty() const {
  std::lock_guard<std::mutex> g(lock_);
  return faults_.empty();
}

bool send(Stream& stream, const std::vector<uint8_t>& reply, const Fault& fault) {
  if (fault.silent) return true;
  if (!fault.stray.empty() && !stream.write(fault.stray)) return false;
  if (fault.hang_up_after != Fault::kNoHangUp) {
    stream.write(reply.data(), std::min(fault.hang_up_after, reply.size()));
    stream.hang_up();
    return false;
  }
  const bool sent = fault.cuts.empty() ? stream.write(reply) : stream.write_in_pieces(reply, fault.cuts, fault.gap_ms);
  if (!sent) return false;
  // Line noise: a pattern that never forms a frame's start byte of any family.
  for (size_t left = fault.flood; left > 0;) {
    static const std::vector<uint8_t> kNoise(4096, 0xAA);
    const size_t n = std::min(left, kNoise.size());
    if (!stream.write(kNoise.data(), n)) return false;
    left -= n;
  }
  return true;
}

}  // namespace qelta::sim
