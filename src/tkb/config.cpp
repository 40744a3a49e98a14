// Parameters, polling identity, anti-passback, device items, clock and restart: one ksTKBSet
// command each (the restart sends its own short frame).
#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "tkb/commands.h"
#include "tkb/transaction.h"

namespace {

using namespace qelta::tkb;
using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::low8;
using qelta::core::Status;
using qelta::core::unsigned_arg;

// For rows that unpack Nothing: no output pointers are passed on, so run() gets its null defaults.
int32_t write_block(const Command& command, int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                    int32_t* error_value, uint32_t timeout_ms) {
  return code(run(channel_arg(channel), unsigned_arg(address), command, data, length, error_value, timeout_ms));
}

// For rows whose request carries no data. `output` and `length` are not tested here, because run()
// does that before it sends anything and answers MissingOutput.
int32_t read_block(const Command& command, int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                   int32_t* error_value, uint32_t timeout_ms) {
  return code(
      run(channel_arg(channel), unsigned_arg(address), command, nullptr, 0, error_value, timeout_ms, output, length));
}

// For rows that unpack a Field. `field` must hold the row's field_size bytes: 2 for the polling
// identity time-out, 7 for the clock, 1 for anti-passback. The Status is returned unconverted so
// that callers can test it before they use the field.
Status read_field(const Command& command, int32_t channel, int32_t address, uint8_t* field, int32_t* error_value,
                  uint32_t timeout_ms) {
  return run(channel_arg(channel), unsigned_arg(address), command, nullptr, 0, error_value, timeout_ms, field);
}

int32_t write_byte(const Command& command, int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                   uint32_t timeout_ms) {
  // Only the low 8 bits of `value` travel, so 257 is sent as 1.
  const uint8_t data = low8(value);
  return write_block(command, channel, address, &data, 1, error_value, timeout_ms);
}

}  // namespace

extern "C" {

// The row's 40-byte capacity leaves 27 bytes for data beside the 13 bytes of the frame itself.
// `output` still has to offer kUnpackSize bytes, as for every Counted row.
QELTA_API int32_t QELTA_CALL ksTKBReadParamenter(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms) {
  return read_block(cmd::kReadParameter, channel, address, output, length, error_value, timeout_ms);
}

// The bytes go out as the caller laid them out; neither their content nor their number is
// interpreted here.
QELTA_API int32_t QELTA_CALL ksTKBWriteParamenter(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                                  int32_t* error_value, uint32_t timeout_ms) {
  return write_block(cmd::kWriteParameter, channel, address, data, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBInitial(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                          uint32_t timeout_ms) {
  return write_byte(cmd::kInitial, channel, address, value, error_value, timeout_ms);
}

// Takes the same path as ksTKBReadParamenter and differs only in the row, that is in the command
// code.
QELTA_API int32_t QELTA_CALL ksTKBGetInfo(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                          int32_t* error_value, uint32_t timeout_ms) {
  return read_block(cmd::kGetInfo, channel, address, output, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteOtherParamenter(int32_t channel, int32_t address, const uint8_t* data,
                                                       int32_t length, int32_t* error_value, uint32_t timeout_ms) {
  return write_block(cmd::kWriteOtherParameter, channel, address, data, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadOtherParamenter(int32_t channel, int32_t address, const uint8_t* request,
                                                      int32_t request_length, uint8_t* output, int32_t* length,
                                                      int32_t* error_value, uint32_t timeout_ms) {
  // run() is called directly because this read sends request bytes, which read_block() has no way
  // to pass on. Request and output are separate areas with separate lengths.
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kReadOtherParameter, request, request_length,
                  error_value, timeout_ms, output, length));
}

QELTA_API int32_t QELTA_CALL ksTKBWritePollingID(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                                 int32_t* error_value, uint32_t timeout_ms) {
  return write_block(cmd::kWritePollingId, channel, address, data, length, error_value, timeout_ms);
}

// The 80-byte capacity of this row leaves 67 bytes for data beside the 13 frame bytes.
QELTA_API int32_t QELTA_CALL ksTKBReadPollingID(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                int32_t* error_value, uint32_t timeout_ms) {
  return read_block(cmd::kReadPollingId, channel, address, output, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWritePollingIDTimeout(int32_t channel, int32_t address, int32_t value,
                                                        int32_t* error_value, uint32_t timeout_ms) {
  uint8_t data[2];
  // Low byte first: 300 goes out as 2C 01.
  qelta::core::put_le16(data, unsigned_arg(value));
  return write_block(cmd::kWritePollingIdTimeout, channel, address, data, 2, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadPollingIDTimeout(int32_t channel, int32_t address, int32_t* value,
                                                       int32_t* error_value, uint32_t timeout_ms) {
  // This test has to be made here: run() is given the local `field` and so cannot notice that the
  // caller's own pointer is missing. Nothing is sent in that case.
  if (!qelta::core::outputs_present(value)) return code(Status::MissingOutput);
  uint8_t field[2];
  const Status s = read_field(cmd::kReadPollingIdTimeout, channel, address, field, error_value, timeout_ms);
  // The caller's value is replaced only after a successful read. The field bytes 2C 01 give 300,
  // the reverse of ksTKBWritePollingIDTimeout.
  if (ok(s)) *value = qelta::core::get_le16(field);
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksTKBSearchDevice(int32_t channel, int32_t address, int32_t first, int32_t second,
                                               uint8_t* output, int32_t* length, int32_t* error_value,
                                               uint32_t timeout_ms) {
  // The two numbers are cut to one byte each and sent in the order given. As the row is a Counted
  // one that also has request data, run() is called directly.
  const uint8_t request[2] = {low8(first), low8(second)};
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kSearchDevice, request, 2, error_value, timeout_ms,
                  output, length));
}

QELTA_API int32_t QELTA_CALL ksTKBReadDeviceType(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms) {
  return read_block(cmd::kReadDeviceType, channel, address, output, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteTime(int32_t channel, int32_t address, const char* date, const char* time,
                                            int32_t* error_value, uint32_t timeout_ms) {
  uint8_t clock[7];
  // Both texts are merged into the one 7-byte block that the command carries, so date and time are
  // set together by a single exchange.
  qelta::core::clock_from_texts(date, time, clock);
  return write_block(cmd::kWriteTime, channel, address, clock, 7, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadTime(int32_t channel, int32_t address, char* date, char* time,
                                           int32_t* error_value, uint32_t timeout_ms) {
  // Both texts are required, even for a caller who wants just one of them; otherwise the command
  // is not sent.
  if (!qelta::core::outputs_present(date, time)) return code(Status::MissingOutput);
  uint8_t clock[7];
  const Status s = read_field(cmd::kReadTime, channel, address, clock, error_value, timeout_ms);
  // The texts are written only when all 7 clock bytes arrived. After a failure `clock` may be
  // unset, so it must not be converted.
  if (ok(s)) qelta::core::clock_to_texts(clock, date, time);
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteAnti(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                            uint32_t timeout_ms) {
  return write_byte(cmd::kWriteAnti, channel, address, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadAnti(int32_t channel, int32_t address, int32_t* value, int32_t* error_value,
                                           uint32_t timeout_ms) {
  // As in the other field reads, run() sees only the local byte, so the caller's pointer is tested
  // before the exchange.
  if (!qelta::core::outputs_present(value)) return code(Status::MissingOutput);
  uint8_t field = 0;
  const Status s = read_field(cmd::kReadAnti, channel, address, &field, error_value, timeout_ms);
  // The unsigned byte is widened to 32 bits, so the result lies between 0 and 255 and is not
  // negative.
  if (ok(s)) *value = field;
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteDevice(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c,
                                              const uint8_t* data, int32_t length, int32_t* error_value,
                                              uint32_t timeout_ms) {
  // The limit of 273 data bytes is applied in write_device(), before its fixed-size request area
  // is filled.
  return code(
      write_device(channel_arg(channel), unsigned_arg(address), a, b, c, data, length, error_value, timeout_ms));
}

// a, b and c select the item and are each cut to a byte. `length` receives the number of data
// bytes unpacked; it does not set the reply capacity, which comes from the row.
QELTA_API int32_t QELTA_CALL ksTKBReadDevice(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t c,
                                             uint8_t* output, int32_t* length, int32_t* error_value,
                                             uint32_t timeout_ms) {
  return code(
      read_device(channel_arg(channel), unsigned_arg(address), a, b, c, output, length, error_value, timeout_ms));
}

// Does not go through run() or the command table, and has no `error_value` because restart()
// reports nothing but its status.
QELTA_API int32_t QELTA_CALL ksTKBRestart(int32_t channel, int32_t address, uint32_t timeout_ms) {
  return code(restart(channel_arg(channel), unsigned_arg(address), timeout_ms));
}

}  // extern "C"
