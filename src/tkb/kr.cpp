// KR I/O units, reached through the device items of the TKB controller in front of them: each
// export is one device-item read or write with a fixed item code.
#include <cstring>

#include "qelta.h"
#include "tkb/commands.h"
#include "tkb/fields.h"

namespace {

using namespace qelta::tkb;
using qelta::core::code;
using qelta::core::Status;

namespace item {
constexpr int32_t kRelayStatus = 3, kSensorStatus = 4, kWriteSensor = 6, kRelayPulseTime = 7,
                  kReadTime = 12, kWriteTime = 13, kDoorSensorTime = 19, kDoorRelay = 21,
                  kAlarmRelay = 23, kReaderStatus = 50, kMiare = 54, kInfo = 100;
}
constexpr int32_t kInfoSize = 49;
constexpr int32_t kClockSize = 7;
constexpr int32_t kTimeScale = 100;  // times travel in hundredths

uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

// Reads an item; `value` receives its bytes only when the unit answered exactly `size` of them
// (a reply of another length is no error, and `matched` then stays false).
Status read_item(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c, int32_t size,
                 uint8_t* value, int32_t* error_value, uint32_t timeout_ms,
                 bool* matched = nullptr) {
  uint8_t area[kDeviceWriteArea] = {};
  int32_t length = 0;
  const Status s =
      read_device(u32(channel), u32(address), a, b, c, area, &length, error_value, timeout_ms);
  const bool same = ok(s) && length == size;
  if (same) std::memcpy(value, area, static_cast<size_t>(size));
  if (matched != nullptr) *matched = same;
  return s;
}

int32_t read_value(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c, int32_t size,
                   int32_t* value, int32_t* error_value, uint32_t timeout_ms) {
  *value = 0;
  uint8_t bytes[4] = {};
  const Status s = read_item(channel, address, a, b, c, size, bytes, error_value, timeout_ms);
  if (ok(s))
    *value = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                  (uint32_t{bytes[3]} << 24));
  return code(s);
}

int32_t write_item(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c,
                   const uint8_t* data, int32_t length, int32_t* error_value, uint32_t timeout_ms) {
  return code(
      write_device(u32(channel), u32(address), a, b, c, data, length, error_value, timeout_ms));
}

int32_t write_byte(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c, int32_t value,
                   int32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data = static_cast<uint8_t>(value);
  return write_item(channel, address, a, b, c, &data, 1, error_value, timeout_ms);
}

int32_t write_word(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c, int32_t value,
                   int32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return write_item(channel, address, a, b, c, data, 2, error_value, timeout_ms);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL krReadRelayStatus(int32_t channel, int32_t address, int32_t a,
                                               int32_t b, int32_t* value, int32_t* error_value,
                                               uint32_t timeout_ms) {
  return read_value(channel, address, a, b, item::kRelayStatus, 1, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krReadSensorStatus(int32_t channel, int32_t address, int32_t a,
                                                int32_t b, int32_t* value, int32_t* error_value,
                                                uint32_t timeout_ms) {
  return read_value(channel, address, a, b, item::kSensorStatus, 1, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krReadReaderStatus(int32_t channel, int32_t address, int32_t a,
                                                int32_t b, int32_t* value, int32_t* error_value,
                                                uint32_t timeout_ms) {
  return read_value(channel, address, a, b, item::kReaderStatus, 1, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krReadMiare(int32_t channel, int32_t address, int32_t a, int32_t b,
                                         int32_t* value, int32_t* error_value,
                                         uint32_t timeout_ms) {
  return read_value(channel, address, a, b, item::kMiare, 4, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krReadInfo(int32_t channel, int32_t address, int32_t a, int32_t b,
                                        uint8_t* output, int32_t* error_value,
                                        uint32_t timeout_ms) {
  return code(
      read_item(channel, address, a, b, item::kInfo, kInfoSize, output, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL krReadTime(int32_t channel, int32_t address, int32_t a, int32_t b,
                                        char* date, char* time, int32_t* error_value,
                                        uint32_t timeout_ms) {
  std::memset(date, 0, 4);
  std::memset(time, 0, 4);
  uint8_t clock[kClockSize];
  bool matched = false;
  const Status s = read_item(channel, address, a, b, item::kReadTime, kClockSize, clock,
                             error_value, timeout_ms, &matched);
  if (matched) clock_texts(clock, date, time);
  return code(s);
}

QELTA_API int32_t QELTA_CALL krWriteSensor(int32_t channel, int32_t address, int32_t a, int32_t b,
                                           int32_t value, int32_t* error_value,
                                           uint32_t timeout_ms) {
  return write_word(channel, address, a, b, item::kWriteSensor, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krWriteDoorSensorTime(int32_t channel, int32_t address, int32_t a,
                                                   int32_t b, int32_t time, int32_t* error_value,
                                                   uint32_t timeout_ms) {
  return write_word(channel, address, a, b, item::kDoorSensorTime,
                    static_cast<int32_t>(u32(time) * kTimeScale), error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krWriteDoorRelay(int32_t channel, int32_t address, int32_t a,
                                              int32_t b, int32_t value, int32_t* error_value,
                                              uint32_t timeout_ms) {
  return write_byte(channel, address, a, b, item::kDoorRelay, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krWriteAlarmRelay(int32_t channel, int32_t address, int32_t a,
                                               int32_t b, int32_t value, int32_t* error_value,
                                               uint32_t timeout_ms) {
  return write_byte(channel, address, a, b, item::kAlarmRelay, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krWriteReaderStatus(int32_t channel, int32_t address, int32_t a,
                                                 int32_t b, int32_t value, int32_t* error_value,
                                                 uint32_t timeout_ms) {
  return write_word(channel, address, a, b, item::kReaderStatus, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL krWriteRelayPulseTime(int32_t channel, int32_t address, int32_t a,
                                                   int32_t b, int32_t relay, int32_t time,
                                                   int32_t* error_value, uint32_t timeout_ms) {
  const uint32_t scaled = u32(time) * kTimeScale;
  const uint8_t data[3] = {static_cast<uint8_t>(relay), static_cast<uint8_t>(scaled),
                           static_cast<uint8_t>(scaled >> 8)};
  return write_item(channel, address, a, b, item::kRelayPulseTime, data, 3, error_value,
                    timeout_ms);
}

QELTA_API int32_t QELTA_CALL krWriteTime(int32_t channel, int32_t address, int32_t a, int32_t b,
                                         const char* date, const char* time, int32_t* error_value,
                                         uint32_t timeout_ms) {
  uint8_t clock[kClockSize];
  clock_bytes(date, time, clock);
  return write_item(channel, address, a, b, item::kWriteTime, clock, kClockSize, error_value,
                    timeout_ms);
}

}  // extern "C"
