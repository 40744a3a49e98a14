// The unit's configuration: on-line test, initialisation, information, parameters, polling
// identifier and time-out, clock, device search and pass-through to attached devices. Each is
// one command of the table; the blocks the unit keeps are opaque here.
#include <cstring>

#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "zwl/commands.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::code;
using core::low8;
using core::Status;

constexpr int32_t kDeviceDataLimit = 255;  // the device data length travels in one byte
// Two bytes of device number, the first value, a zero and the second value.
constexpr size_t kDeviceAddressSize = 5;
// Eight date digits and the day of the week, then six time digits.
constexpr size_t kWriteDateChars = 9, kWriteTimeChars = 6;

// The span borrows the caller's buffer, which must stay valid until the command has run. A length
// of zero or less gives an empty span.
std::span<const uint8_t> caller_data(const uint8_t* data, int32_t length) {
  return {data, length > 0 ? static_cast<size_t>(length) : 0};
}

// Device number (16 bits, little-endian), first, 0x00, second.
void put_device_address(int32_t device, int32_t first, int32_t second, uint8_t* out) {
  core::put_le16(out, core::unsigned_arg(device));
  out[2] = low8(first);
  out[3] = 0x00;
  out[4] = low8(second);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksIsZWLOnLine(int32_t channel, uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::run(channel_arg(channel), zwl::cmd::kOnLine, {}, error_value, timeout_ms));
}

// The low byte of initial is the whole request and tells the unit what to initialise.
QELTA_API int32_t QELTA_CALL ksInitialZWL(int32_t channel, int32_t initial, uint32_t* error_value,
                                          uint32_t timeout_ms) {
  const uint8_t data[1] = {low8(initial)};
  return code(zwl::run(channel_arg(channel), zwl::cmd::kInitial, data, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetZWLInfo(int32_t channel, uint8_t* out, int32_t* out_length, uint32_t* error_value,
                                          uint32_t timeout_ms) {
  return code(zwl::run_data(channel_arg(channel), zwl::cmd::kInfo, {}, out, out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksWriteParamenter(int32_t channel, const uint8_t* data, int32_t length,
                                               uint32_t* error_value, uint32_t timeout_ms) {
  // A negative length has to be refused here, because caller_data would turn it into an empty
  // request and the command would still be sent.
  if (length < 0 || !core::data_present(data, length)) return QELTA_ERR_DATA_TOO_LONG;
  return code(
      zwl::run(channel_arg(channel), zwl::cmd::kWriteParameters, caller_data(data, length), error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksReadParamenter(int32_t channel, uint8_t* out, int32_t* out_length, uint32_t* error_value,
                                              uint32_t timeout_ms) {
  // The output needs room for 4 bytes even when the unit sends fewer, because run_data zeroes that
  // many first.
  return code(
      zwl::run_data(channel_arg(channel), zwl::cmd::kReadParameters, {}, out, out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksSetDeivePollingID(int32_t channel, const uint8_t* data, int32_t length,
                                                 uint32_t* error_value, uint32_t timeout_ms) {
  // Same rule as for the parameters: a negative length must not reach caller_data, which would
  // send the command without data.
  if (length < 0 || !core::data_present(data, length)) return QELTA_ERR_DATA_TOO_LONG;
  return code(
      zwl::run(channel_arg(channel), zwl::cmd::kSetPollingId, caller_data(data, length), error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetDeivePollingID(int32_t channel, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms) {
  return code(
      zwl::run_data(channel_arg(channel), zwl::cmd::kGetPollingId, {}, out, out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksSetZWLPollingTimeout(int32_t channel, int32_t polling_timeout, uint32_t* error_value,
                                                    uint32_t timeout_ms) {
  uint8_t data[2];
  // Only 16 bits travel, low byte first: 5000 is 0x1388 and is sent as 88 13.
  core::put_le16(data, core::unsigned_arg(polling_timeout));
  return code(zwl::run(channel_arg(channel), zwl::cmd::kSetPollingTimeout, data, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetZWLPollingTimeout(int32_t channel, int32_t* polling_timeout, uint32_t* error_value,
                                                    uint32_t timeout_ms) {
  // run_field does not test its destination for the caller, and the result goes through a local
  // field, so the output pointer is checked before anything is sent.
  if (!core::outputs_present(polling_timeout)) return QELTA_ERR_MISSING_OUTPUT;
  // Sized from the command table, so the buffer always matches the number of bytes run_field
  // copies.
  uint8_t field[zwl::cmd::kGetPollingTimeout.field_size];
  const Status s =
      zwl::run_field(channel_arg(channel), zwl::cmd::kGetPollingTimeout, {}, field, error_value, timeout_ms);
  // The caller's value changes only on success, when it receives 0..65535.
  if (!ok(s)) return code(s);
  *polling_timeout = core::get_le16(field);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksSearchZWLDevice(int32_t channel, int32_t first, int32_t second, uint8_t* out,
                                               int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms) {
  // The first and last device numbers, one byte each, in the order the command expects.
  const uint8_t data[2] = {low8(first), low8(second)};
  return code(
      zwl::run_data(channel_arg(channel), zwl::cmd::kSearchDevice, data, out, out_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksGetZWLDeviceType(int32_t channel, uint8_t* out, int32_t* out_length,
                                                uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::run_data(channel_arg(channel), zwl::cmd::kDeviceType, {}, out, out_length, error_value, timeout_ms));
}

// The write texts carry no separators: 20YYMMDDW and HHMMSS, each group a BCD byte.
QELTA_API int32_t QELTA_CALL ksWriteZWLDateTime(int32_t channel, const char* date, const char* time,
                                                uint32_t* error_value, uint32_t timeout_ms) {
  // The null tests must come first, since strnlen reads the text. It stops at the limit, so a
  // longer text is accepted and the rest ignored, while a shorter one is refused before the
  // conversion could read past its end.
  if (date == nullptr || time == nullptr || strnlen(date, kWriteDateChars) < kWriteDateChars ||
      strnlen(time, kWriteTimeChars) < kWriteTimeChars)
    return QELTA_ERR_LIMIT;
  // Four bytes come from the date and three from the time: "202403155" and "093000" give 24 03 15
  // 05 09 30 00.
  uint8_t clock[7];
  core::clock_from_texts(date, time, clock);
  return code(zwl::run(channel_arg(channel), zwl::cmd::kWriteClock, clock, error_value, timeout_ms));
}

// The read texts: "20YY/MM/DD W " (14 bytes with the terminator) and "HH:MM:SS" (9 bytes).
QELTA_API int32_t QELTA_CALL ksReadZWLDateTime(int32_t channel, char* date, char* time, uint32_t* error_value,
                                               uint32_t timeout_ms) {
  if (!core::outputs_present(date, time)) return QELTA_ERR_MISSING_OUTPUT;
  // All 7 clock bytes must arrive; with fewer, run_field reports an error and neither text is
  // written.
  uint8_t clock[zwl::cmd::kReadClock.field_size];
  const Status s = zwl::run_field(channel_arg(channel), zwl::cmd::kReadClock, {}, clock, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  core::clock_to_texts(clock, date, time);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksWriteDevice(int32_t channel, int32_t device, int32_t first, int32_t second,
                                           const uint8_t* data, int32_t length, uint32_t* error_value,
                                           uint32_t timeout_ms) {
  // This limit keeps the length within its single byte and the data within the request buffer
  // below. It is tested apart from missing data, which has its own error code.
  if (length < 0 || length > kDeviceDataLimit) return QELTA_ERR_LIMIT;
  if (!core::data_present(data, length)) return QELTA_ERR_DATA_TOO_LONG;
  // Sized for the largest request, 5 + 2 + 255 = 262 bytes.
  uint8_t request[kDeviceAddressSize + 2 + kDeviceDataLimit] = {};
  put_device_address(device, first, second, request);
  request[kDeviceAddressSize] = low8(length);
  request[kDeviceAddressSize + 1] = 0x00;
  // With no data the pointer may be null, so the copy is skipped.
  if (length > 0) std::memcpy(request + kDeviceAddressSize + 2, data, static_cast<size_t>(length));
  // Only the filled part is sent. Device 0x0102, first 1, second 2 and data AA BB CC make 10
  // bytes: 02 01 01 00 02 03 00 AA BB CC.
  return code(zwl::run(channel_arg(channel), zwl::cmd::kWriteDevice,
                       {request, kDeviceAddressSize + 2 + static_cast<size_t>(length)}, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksReadDevice(int32_t channel, int32_t device, int32_t first, int32_t second, uint8_t* out,
                                          int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms) {
  // A read sends only the address block, without the length byte and zero that a write adds; its 5
  // bytes agree with the request size in the command table.
  uint8_t request[kDeviceAddressSize];
  put_device_address(device, first, second, request);
  return code(
      zwl::run_data(channel_arg(channel), zwl::cmd::kReadDevice, request, out, out_length, error_value, timeout_ms));
}

}  // extern "C"
