// The unit's configuration: on-line test, initialisation, information, parameters, polling
// identifier and time-out, clock, device search and pass-through to attached devices. Each is
// one transaction; the blocks the unit keeps are opaque here.
#include <cstdio>
#include <cstring>

#include "qelta/codecs.h"
#include "qelta.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::code;
using core::Status;

constexpr uint16_t kOnLine = 0x0100, kInitial = 0x0105, kInfo = 0x0106;
constexpr uint16_t kWriteParameters = 0x0207, kReadParameters = 0x0208;
constexpr uint16_t kSetPollingId = 0x0301, kGetPollingId = 0x0302;
constexpr uint16_t kSetPollingTimeout = 0x0303, kGetPollingTimeout = 0x0304;
constexpr uint16_t kSearchDevice = 0x0305, kDeviceType = 0x0306;
constexpr uint16_t kWriteClock = 0x0307, kReadClock = 0x0308;
constexpr uint16_t kWriteDevice = 0x0401, kReadDevice = 0x0402;

constexpr int32_t kDeviceDataLimit = 255;  // the device data length travels in one byte
constexpr size_t kDateTextSize = 14, kTimeTextSize = 9;
constexpr size_t kWriteDateChars = 9, kWriteTimeChars = 6;

Status status_only(int32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                   uint32_t* error_value, uint32_t timeout_ms) {
  return zwl::command_status(static_cast<uint32_t>(channel), command, data, length,
                             zwl::kSmallReplyCapacity, error_value, timeout_ms);
}

// The reply of a command that answers with fixed fields, which must all have arrived.
Status fixed_reply(int32_t channel, uint16_t command, uint8_t* reply, int32_t needed,
                   uint32_t* error_value, uint32_t timeout_ms) {
  int32_t reply_length = zwl::kSmallReplyCapacity;
  const Status s = zwl::transact(static_cast<uint32_t>(channel), command, nullptr, 0, reply,
                                 reply_length, error_value, timeout_ms);
  if (!ok(s)) return s;
  return reply_length < zwl::kHeaderSize + needed ? Status::NoData : Status::Ok;
}

void put_device_address(int32_t device, int32_t first, int32_t second, uint8_t* out) {
  out[0] = static_cast<uint8_t>(device);
  out[1] = static_cast<uint8_t>(device >> 8);
  out[2] = static_cast<uint8_t>(first);
  out[3] = 0x00;
  out[4] = static_cast<uint8_t>(second);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksIsZWLOnLine(int32_t channel, uint32_t* error_value,
                                           uint32_t timeout_ms) {
  return code(status_only(channel, kOnLine, nullptr, 0, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksInitialZWL(int32_t channel, int32_t initial, uint32_t* error_value,
                                          uint32_t timeout_ms) {
  const uint8_t data = static_cast<uint8_t>(initial);
  return code(status_only(channel, kInitial, &data, 1, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetZWLInfo(int32_t channel, uint8_t* out, int32_t* out_length,
                                          uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::command_data(static_cast<uint32_t>(channel), kInfo, nullptr, 0, out, out_length,
                                error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksWriteParamenter(int32_t channel, const uint8_t* data, int32_t length,
                                               uint32_t* error_value, uint32_t timeout_ms) {
  return code(status_only(channel, kWriteParameters, data, length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksReadParamenter(int32_t channel, uint8_t* out, int32_t* out_length,
                                              uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::command_data(static_cast<uint32_t>(channel), kReadParameters, nullptr, 0, out,
                                out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksSetDeivePollingID(int32_t channel, const uint8_t* data,
                                                 int32_t length, uint32_t* error_value,
                                                 uint32_t timeout_ms) {
  return code(status_only(channel, kSetPollingId, data, length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetDeivePollingID(int32_t channel, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::command_data(static_cast<uint32_t>(channel), kGetPollingId, nullptr, 0, out,
                                out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksSetZWLPollingTimeout(int32_t channel, int32_t polling_timeout,
                                                    uint32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data[2] = {static_cast<uint8_t>(polling_timeout),
                           static_cast<uint8_t>(polling_timeout >> 8)};
  return code(status_only(channel, kSetPollingTimeout, data, 2, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetZWLPollingTimeout(int32_t channel, int32_t* polling_timeout,
                                                    uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[zwl::kSmallReplyCapacity + 1] = {};
  const Status s = fixed_reply(channel, kGetPollingTimeout, reply, 2, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  *polling_timeout = reply[12] + 256 * reply[13];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksSearchZWLDevice(int32_t channel, int32_t first, int32_t second,
                                               uint8_t* out, int32_t* out_length,
                                               uint32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  return code(zwl::command_data(static_cast<uint32_t>(channel), kSearchDevice, data, 2, out,
                                out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetZWLDeviceType(int32_t channel, uint8_t* out, int32_t* out_length,
                                                uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::command_data(static_cast<uint32_t>(channel), kDeviceType, nullptr, 0, out,
                                out_length, error_value, timeout_ms));
}

// The write texts carry no separators: 20YYMMDDW and HHMMSS, each group a BCD byte.
QELTA_API int32_t QELTA_CALL ksWriteZWLDateTime(int32_t channel, const char* date, const char* time,
                                                uint32_t* error_value, uint32_t timeout_ms) {
  if (date == nullptr || time == nullptr || strnlen(date, kWriteDateChars) < kWriteDateChars ||
      strnlen(time, kWriteTimeChars) < kWriteTimeChars)
    return QELTA_ERR_LIMIT;
  const uint8_t data[7] = {static_cast<uint8_t>(core::parse_hex(date + 2, 2)),
                           static_cast<uint8_t>(core::parse_hex(date + 4, 2)),
                           static_cast<uint8_t>(core::parse_hex(date + 6, 2)),
                           static_cast<uint8_t>(core::parse_hex(date + 8, 1)),
                           static_cast<uint8_t>(core::parse_hex(time, 2)),
                           static_cast<uint8_t>(core::parse_hex(time + 2, 2)),
                           static_cast<uint8_t>(core::parse_hex(time + 4, 2))};
  return code(status_only(channel, kWriteClock, data, 7, error_value, timeout_ms));
}

// The read texts: "20YY/MM/DD W " (14 bytes with the terminator) and "HH:MM:SS" (9 bytes).
QELTA_API int32_t QELTA_CALL ksReadZWLDateTime(int32_t channel, char* date, char* time,
                                               uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[zwl::kSmallReplyCapacity + 1] = {};
  const Status s = fixed_reply(channel, kReadClock, reply, 7, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  const uint8_t* c = reply + zwl::kHeaderSize;
  // A day-of-the-week byte above 0x0F would print two digits: the text is cut to its 14 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "20%02X/%02X/%02X %01X ", c[0], c[1], c[2], c[3]);
  text[kDateTextSize - 1] = '\0';
  std::memcpy(date, text, kDateTextSize);
  std::snprintf(time, kTimeTextSize, "%02X:%02X:%02X", c[4], c[5], c[6]);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksWriteDevice(int32_t channel, int32_t device, int32_t first,
                                           int32_t second, const uint8_t* data, int32_t length,
                                           uint32_t* error_value, uint32_t timeout_ms) {
  if (length < 0 || length > kDeviceDataLimit) return QELTA_ERR_LIMIT;
  uint8_t request[7 + kDeviceDataLimit] = {};
  put_device_address(device, first, second, request);
  request[5] = static_cast<uint8_t>(length);
  request[6] = 0x00;
  if (length > 0) std::memcpy(request + 7, data, static_cast<size_t>(length));
  return code(status_only(channel, kWriteDevice, request, 7 + length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksReadDevice(int32_t channel, int32_t device, int32_t first,
                                          int32_t second, uint8_t* out, int32_t* out_length,
                                          uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t request[5];
  put_device_address(device, first, second, request);
  return code(zwl::command_data(static_cast<uint32_t>(channel), kReadDevice, request, 5, out,
                                out_length, error_value, timeout_ms));
}

}  // extern "C"
