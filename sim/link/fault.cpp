#include "sim/link/fault.h"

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
  if (fault.cuts.empty()) return stream.write(reply);
  return stream.write_in_pieces(reply, fault.cuts, fault.gap_ms);
}

}  // namespace qelta::sim
