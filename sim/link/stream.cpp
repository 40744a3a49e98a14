/*
 * Builds piecewise writes and reads of a wanted size out of the virtual read and write.
 */
#include "sim/link/stream.h"

#include <chrono>
#include <thread>

namespace qelta::sim {

bool Stream::write_in_pieces(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts, int gap_ms) {
  size_t from = 0;
  for (size_t cut : cuts) {
    // Cuts that do not advance, or that reach the end, are skipped: for 10 bytes, cuts {4, 4, 12}
    // write 4 bytes and then 6.
    if (cut <= from || cut >= bytes.size()) continue;
    if (!write(bytes.data() + from, cut - from)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    from = cut;
  }
  return write(bytes.data() + from, bytes.size() - from);
}

std::vector<uint8_t> Stream::read_some(size_t wanted, int timeout_ms) {
  std::vector<uint8_t> got(wanted);
  size_t n = 0;
  while (n < wanted) {
    const int r = read(got.data() + n, wanted - n, timeout_ms);
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  got.resize(n);
  return got;
}

}  // namespace qelta::sim
