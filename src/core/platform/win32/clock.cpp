#include <windows.h>

#include "core/platform/platform.h"

namespace qelta::core::platform {

void sleep_ms(uint32_t ms) { Sleep(ms); }

int64_t monotonic_ms() { return static_cast<int64_t>(GetTickCount64()); }

int64_t monotonic_us() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Whole seconds and remainder are scaled separately to keep the product from overflowing:
  // 25000000 ticks at 10000000 per second give 2000000 + 500000 µs.
  return static_cast<int64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                              now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

int64_t epoch_us() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;  // 100 ns since 1601
  return static_cast<int64_t>(ticks / 10 - 11644473600000000ull);
}

std::string environment_value(const char* name) {
  char value[1024];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  // When the buffer is too small, n is the size needed, not a length written, so value must not be
  // read.
  if (n == 0 || n >= sizeof value) return {};
  return std::string(value, n);
}

LocalTime local_time() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  t.weekday = st.wDayOfWeek;
  return t;
}

}  // namespace qelta::core::platform
