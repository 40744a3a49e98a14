// The clock seam: every protocol pause goes through sleep_ms, every deadline through now_ms, and
// every host time stamp through local_time. Tests install a virtual clock so that transactions
// with hundreds of milliseconds of pauses run in microseconds and the pauses can be asserted.
#pragma once

#include <cstdint>

namespace qelta::core {

struct LocalTime {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 0;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleep_ms(uint32_t ms) = 0;
  virtual int64_t now_ms() = 0;  // monotonic
  virtual LocalTime local_time() = 0;
};

void sleep_ms(uint32_t ms);
int64_t now_ms();
LocalTime local_time();

// Installs a clock for the whole process (nullptr restores the system clock); returns the one
// that was installed before.
Clock* install_clock(Clock* clock);

}  // namespace qelta::core
