#include <windows.h>

#include "core/platform/platform.h"
#include "core/platform/win32/overlapped.h"

namespace qelta::core::platform {
namespace {

// The port's time-outs end a read 50 ms after a byte with no further byte, or 1000 ms plus
// 50 ms per requested byte after it started; a write ends after 1000 ms.
constexpr COMMTIMEOUTS kPortTimeouts{50, 50, 1000, 0, 1000};
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

class SerialPort final : public Port {
 public:
  explicit SerialPort(HANDLE handle) : handle_(handle) {}
  ~SerialPort() override { CloseHandle(handle_); }

  Status receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) override {
    count = 0;
    Overlapped ov;
    uint32_t left = timeout_ms;
    const DWORD wanted = size > 0 ? static_cast<DWORD>(size) : 0;
    DWORD got = 0;
    const Status s = transfer(
        ov, [&] { return ReadFile(handle_, buffer, wanted, nullptr, ov.get()) != 0; }, left, Status::ReadResult, got);
    if (!ok(s)) return s;
    if (got == 0) return Status::ZeroTransfer;
    count = static_cast<int32_t>(got);
    return Status::Ok;
  }

  Status send(const uint8_t* data, int32_t length, int32_t& written, uint32_t timeout_ms) override {
    written = 0;
    Overlapped ov;
    uint32_t left = timeout_ms;
    int32_t total = 0;
    // At least one write: a transfer of nothing completes with zero bytes written. The time-out
    // is one budget for the whole send: only the retry steps take from it.
    do {
      ov.rearm();
      const DWORD chunk = static_cast<DWORD>(length > total ? length - total : 0);
      DWORD sent = 0;
      const Status s = transfer(
          ov, [&] { return WriteFile(handle_, data + total, chunk, nullptr, ov.get()) != 0; }, left,
          Status::WriteResult, sent);
      if (!ok(s)) return s;
      if (sent == 0) return Status::ZeroTransfer;
      total += static_cast<int32_t>(sent);
    } while (total < length);
    written = total;
    return Status::Ok;
  }

  int32_t purge() override { return PurgeComm(handle_, kPurgeAll) ? 0 : static_cast<int32_t>(GetLastError()); }

 private:
  // One overlapped read or write: started by `start` (retried while it fails to start), waited
  // for, then after a pause its byte count fetched into `done`. Codes: Transfer (never started),
  // Timeout or Wait (withdrawn), `fetch_failed` (the result could not be fetched).
  template <typename Start>
  Status transfer(Overlapped& ov, Start&& start, uint32_t& left, Status fetch_failed, DWORD& done) {
    if (!start_transfer(start, left)) return Status::Transfer;
    const Status waited = ov.wait(left);
    if (!ok(waited)) {
      cancel(ov);
      return waited;
    }
    Sleep(kPendingPauseMs);
    return GetOverlappedResult(handle_, ov.get(), &done, FALSE) ? Status::Ok : fetch_failed;
  }

  // Withdraws the pending transfer and waits until the port lets go of the caller's buffer.
  void cancel(Overlapped& ov) {
    DWORD ignored = 0;
    if (CancelIoEx(handle_, ov.get()) || GetLastError() != ERROR_NOT_FOUND)
      GetOverlappedResult(handle_, ov.get(), &ignored, TRUE);
  }

  HANDLE handle_;
};

}  // namespace

std::string default_serial_path(const char* upper_case_name, int32_t) {
  // The device namespace reaches every port, COM10 and above included.
  return std::string("\\\\.\\") + upper_case_name;
}

std::unique_ptr<Port> open_serial(const std::string& device_path, int32_t baud) {
  const HANDLE handle = CreateFileA(device_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // The settings are written back over what the port reports; their results are not acted on.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(handle, &dcb);
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonLim = 256;
  dcb.XoffLim = 256;
  SetCommState(handle, &dcb);
  COMMTIMEOUTS timeouts = kPortTimeouts;
  SetCommTimeouts(handle, &timeouts);
  SetCommMask(handle, EV_RXCHAR | EV_TXEMPTY);
  return std::make_unique<SerialPort>(handle);
}

int32_t invalid_handle_error() { return ERROR_INVALID_HANDLE; }

}  // namespace qelta::core::platform
