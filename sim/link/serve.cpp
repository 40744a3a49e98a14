#include "sim/link/serve.h"

#include <algorithm>

namespace qelta::sim {

void serve(Stream& stream, const ServedDevice& device) {
  std::vector<uint8_t> pending;
  uint8_t chunk[4096];
  for (;;) {
    const int n = stream.read(chunk, sizeof chunk, kIdleMs);
    if (n < 0) return;
    if (n == 0) {
      pending.clear();
      if (device.idle && !device.idle(stream)) return;
      continue;
    }
    pending.insert(pending.end(), chunk, chunk + n);
    // Every whole request in hand, in the order it came.
    while (!pending.empty()) {
      const Sizing s = device.size(pending);
      if (s.verdict == Sizing::Verdict::Need) break;
      if (s.verdict == Sizing::Verdict::Close) return;
      const auto size = static_cast<std::ptrdiff_t>(std::min(std::max<size_t>(s.size, 1), pending.size()));
      if (s.verdict == Sizing::Verdict::Skip) {
        pending.erase(pending.begin(), pending.begin() + size);
        continue;
      }
      const std::vector<uint8_t> request(pending.begin(), pending.begin() + size);
      pending.erase(pending.begin(), pending.begin() + size);
      const std::optional<Answer> a = device.answer(request);
      if (a && !send(stream, a->reply, a->fault)) return;
    }
  }
}

}  // namespace qelta::sim
