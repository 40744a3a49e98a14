// Times of the sample events the simulated devices queue at start: packed date-time words from
// 2013/05/17 08:30:00 onwards, one second apart, every one a valid time (the word keeps the
// minute in bits 6..11 and the second in bits 0..5).
#pragma once

#include <cstdint>

namespace qelta::sim {

constexpr uint32_t sample_packed_time(uint32_t n) {
  constexpr uint32_t kDayAt0830 = 0x356287BBu & ~0xFFFu;  // 2013/05/17 08:00:00
  return kDayAt0830 | (((30 + n / 60) % 60) << 6) | (n % 60);
}

}  // namespace qelta::sim
