// One overlapped transfer: a manual-reset event in a zeroed OVERLAPPED record, made when the
// transfer starts and closed when it ends, so that nothing is left pending past a call.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/status.h"

namespace qelta::core::platform {

// The pause after a transfer reports that it is pending, and before its result is fetched: the
// completion is signalled before the byte count is settled.
constexpr DWORD kPendingPauseMs = 10;
// The retry step of a transfer that fails to start.
constexpr uint32_t kRetryStepMs = 100;

// Starts an overlapped transfer: `start()` is true when the transfer completed at once, else
// the thread's last error tells why not. Pending: a pause, and it goes on. Any other failure is
// retried every 100 ms, each step taken off `left`, until 100 ms or less remain: false then.
template <typename Start>
bool start_transfer(Start&& start, uint32_t& left) {
  for (;;) {
    if (start()) return true;
    if (GetLastError() == ERROR_IO_PENDING) {
      Sleep(kPendingPauseMs);
      return true;
    }
    if (left <= kRetryStepMs) return false;
    left -= kRetryStepMs;
    Sleep(kRetryStepMs);
  }
}

class Overlapped {
 public:
  Overlapped() { record_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (record_.hEvent != nullptr) CloseHandle(record_.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;

  OVERLAPPED* get() { return &record_; }
  HANDLE event() const { return record_.hEvent; }
  // Ready for the next transfer of a loop: the event reset, the offsets zero.
  void rearm() {
    ResetEvent(record_.hEvent);
    record_.Internal = record_.InternalHigh = 0;
    record_.Offset = record_.OffsetHigh = 0;
  }

  // Waits for the completion for at most `timeout_ms`, then resets the event. Ok when it
  // completed, Timeout or Wait otherwise (the caller cancels the transfer).
  Status wait(uint32_t timeout_ms) {
    const DWORD rc = WaitForSingleObject(record_.hEvent, timeout_ms);
    ResetEvent(record_.hEvent);
    if (rc == WAIT_OBJECT_0) return Status::Ok;
    if (rc == WAIT_TIMEOUT) return Status::Timeout;
    return Status::Wait;
  }

 private:
  OVERLAPPED record_{};
};

}  // namespace qelta::core::platform
