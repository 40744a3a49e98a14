// The channel, raw transfer and date-time exports. Aliases (ksQVOpenChannel, ksReadData, ...)
// are bound to these entry points by the linker from exports.list.
#include "core/c_args.h"
#include "core/channel_table.h"
#include "core/settings.h"
#include "core/transfer.h"
#include "qelta.h"
#include "qelta/codecs.h"

namespace {

using namespace qelta::core;

constexpr int32_t kPlainConnectMode = 1;
constexpr uint32_t kPlainConnectTimeoutMs = 15000;

int32_t raw_read(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms, int32_t default_capacity) {
  if (!outputs_present(buffer, length)) return QELTA_ERR_MISSING_OUTPUT;
  const auto capacity = static_cast<int32_t>(capacity_or_default(*length, default_capacity));
  if (timeout_ms < kLeastReadTimeoutMs) timeout_ms = kLeastReadTimeoutMs;
  int32_t count = 0;
  const Status s = channel_read(static_cast<uint32_t>(channel), buffer, capacity, count, timeout_ms);
  if (!ok(s)) return code(s);
  *length = count;
  return count == 0 ? QELTA_ERR_NO_DATA : QELTA_OK;
}

// The count goes to a local first, so *written changes only when channel_write succeeds. A write
// that succeeds with zero bytes stores 0 and returns QELTA_ERR_NO_DATA.
int32_t raw_write(int32_t channel, const uint8_t* buffer, int32_t length, int32_t* written) {
  if (!outputs_present(written)) return QELTA_ERR_MISSING_OUTPUT;
  if (!data_present(buffer, length)) return QELTA_ERR_DATA_TOO_LONG;
  int32_t count = 0;
  const Status s = channel_write(static_cast<uint32_t>(channel), buffer, length, count);
  if (!ok(s)) return code(s);
  *written = count;
  return count == 0 ? QELTA_ERR_NO_DATA : QELTA_OK;
}

}  // namespace

extern "C" {

// Takes no mode or time-out from the caller: mode 1 and 15000 ms are fixed here, while
// ksTKBOpenChannelEX passes on the caller's own.
QELTA_API int32_t QELTA_CALL qeltaOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud) {
  return code(open_channel(channel, name, port_or_baud, kPlainConnectMode, kPlainConnectTimeoutMs));
}

QELTA_API int32_t QELTA_CALL ksTKBOpenChannelEX(int32_t* channel, const char* name, int32_t port_or_baud,
                                                int32_t connect_mode, uint32_t connect_timeout_ms) {
  return code(open_channel(channel, name, port_or_baud, connect_mode, connect_timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacOpenChannel(const char* name, int32_t port_or_baud, int32_t* channel) {
  return qeltaOpenChannel(channel, name, port_or_baud);
}

QELTA_API int32_t QELTA_CALL kacOpenChannelEX(const char* name, int32_t port_or_baud, int32_t connect_mode,
                                              int32_t* channel, uint32_t connect_timeout_ms) {
  return ksTKBOpenChannelEX(channel, name, port_or_baud, connect_mode, connect_timeout_ms);
}

QELTA_API int32_t QELTA_CALL qeltaCloseChannel(int32_t channel) {
  return code(close_channel(static_cast<uint32_t>(channel)));
}

QELTA_API int32_t QELTA_CALL qeltaSetProtocol(int32_t channel, int32_t value) {
  return code(set_protocol(static_cast<uint32_t>(channel), value));
}

QELTA_API int32_t QELTA_CALL kacSetProtocol(int32_t value, int32_t channel) { return qeltaSetProtocol(channel, value); }

QELTA_API int32_t QELTA_CALL qeltaSetSerialPortPath(int32_t port_number, const char* device_path) {
  return code(set_serial_port_path(port_number, device_path));
}

// The read exports share raw_read and differ in the capacity assumed when *length is below 1:
// 65600 here, 65530 in qeltaReadData, 276 in kacReadData and dlmReadData.
QELTA_API int32_t QELTA_CALL ksReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms) {
  return raw_read(channel, buffer, length, timeout_ms, 65600);
}

QELTA_API int32_t QELTA_CALL qeltaReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms) {
  return raw_read(channel, buffer, length, timeout_ms, 65530);
}

QELTA_API int32_t QELTA_CALL kacReadData(uint8_t* buffer, int32_t* length, int32_t channel, uint32_t timeout_ms) {
  return raw_read(channel, buffer, length, timeout_ms, 276);
}

// Unlike the other readers, this one leaves *length at 0 when the read fails. It therefore checks
// the pointers itself, because it touches *length before raw_read does.
QELTA_API int32_t QELTA_CALL dlmReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms) {
  if (!outputs_present(buffer, length)) return QELTA_ERR_MISSING_OUTPUT;
  const int32_t capacity = *length;
  *length = 0;
  // raw_read gets a copy of the original capacity; passing length itself would show it the 0 just
  // stored and always select the default of 276.
  int32_t in_out = capacity;
  const int32_t result = raw_read(channel, buffer, &in_out, timeout_ms, 276);
  // After any other error in_out still holds the capacity, which must not reach the caller as a
  // byte count.
  if (result == QELTA_OK || result == QELTA_ERR_NO_DATA) *length = in_out;
  return result;
}

QELTA_API int32_t QELTA_CALL qeltaWriteData(int32_t channel, const uint8_t* buffer, int32_t length, int32_t* written,
                                            int32_t /*unused*/) {
  return raw_write(channel, buffer, length, written);
}

QELTA_API int32_t QELTA_CALL kacWriteData(const uint8_t* buffer, int32_t length, int32_t* written, int32_t channel) {
  return raw_write(channel, buffer, length, written);
}

// channel_clear already yields an integer result, so it is returned without going through code().
QELTA_API int32_t QELTA_CALL qeltaClearBuffer(int32_t channel) { return channel_clear(static_cast<uint32_t>(channel)); }

// The packed value is checked first, so two null pointers give QELTA_ERR_DATA_TOO_LONG. No size is
// passed for text: the caller must provide room for whatever the format writes.
QELTA_API int32_t QELTA_CALL qeltaKelIntToStr(const uint32_t* packed, char* text, int32_t format) {
  if (packed == nullptr) return QELTA_ERR_DATA_TOO_LONG;
  if (text == nullptr) return QELTA_ERR_MISSING_OUTPUT;
  format_date_time(*packed, text, format);
  return QELTA_OK;
}

}  // extern "C"
