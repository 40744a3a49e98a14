// Parameters, polling identity, anti-passback, device items, clock and restart: one ksTKBSet
// command each (the restart sends its own short frame).
#include "qelta.h"
#include "tkb/commands.h"
#include "tkb/fields.h"
#include "tkb/transaction.h"

namespace {

using namespace qelta::tkb;
using qelta::core::code;
using qelta::core::Status;

uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

int32_t write_block(Command command, int32_t channel, int32_t address, const uint8_t* data,
                    int32_t length, int32_t* error_value, uint32_t timeout_ms) {
  return code(run(u32(channel), u32(address), command, data, length, error_value, timeout_ms));
}

int32_t read_block(Command command, int32_t channel, int32_t address, uint8_t* output,
                   int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  return code(run_unpack(u32(channel), u32(address), command, nullptr, 0, output, length,
                         error_value, timeout_ms));
}

int32_t write_byte(Command command, int32_t channel, int32_t address, int32_t value,
                   int32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data = static_cast<uint8_t>(value);
  return write_block(command, channel, address, &data, 1, error_value, timeout_ms);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksTKBReadParamenter(int32_t channel, int32_t address, uint8_t* output,
                                                 int32_t* length, int32_t* error_value,
                                                 uint32_t timeout_ms) {
  return read_block(cmd::kReadParamenter, channel, address, output, length, error_value,
                    timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteParamenter(int32_t channel, int32_t address,
                                                  const uint8_t* data, int32_t length,
                                                  int32_t* error_value, uint32_t timeout_ms) {
  return write_block(cmd::kWriteParamenter, channel, address, data, length, error_value,
                     timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBInitial(int32_t channel, int32_t address, int32_t value,
                                          int32_t* error_value, uint32_t timeout_ms) {
  return write_byte(cmd::kInitial, channel, address, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBGetInfo(int32_t channel, int32_t address, uint8_t* output,
                                          int32_t* length, int32_t* error_value,
                                          uint32_t timeout_ms) {
  return read_block(cmd::kGetInfo, channel, address, output, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteOtherParamenter(int32_t channel, int32_t address,
                                                       const uint8_t* data, int32_t length,
                                                       int32_t* error_value, uint32_t timeout_ms) {
  return write_block(cmd::kWriteOtherParamenter, channel, address, data, length, error_value,
                     timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadOtherParamenter(int32_t channel, int32_t address,
                                                      const uint8_t* request,
                                                      int32_t request_length, uint8_t* output,
                                                      int32_t* length, int32_t* error_value,
                                                      uint32_t timeout_ms) {
  return code(run_unpack(u32(channel), u32(address), cmd::kReadOtherParamenter, request,
                         request_length, output, length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBWritePollingID(int32_t channel, int32_t address,
                                                 const uint8_t* data, int32_t length,
                                                 int32_t* error_value, uint32_t timeout_ms) {
  return write_block(cmd::kWritePollingId, channel, address, data, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadPollingID(int32_t channel, int32_t address, uint8_t* output,
                                                int32_t* length, int32_t* error_value,
                                                uint32_t timeout_ms) {
  return read_block(cmd::kReadPollingId, channel, address, output, length, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWritePollingIDTimeout(int32_t channel, int32_t address,
                                                        int32_t value, int32_t* error_value,
                                                        uint32_t timeout_ms) {
  const uint8_t data[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return write_block(cmd::kWritePollingIdTimeout, channel, address, data, 2, error_value,
                     timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadPollingIDTimeout(int32_t channel, int32_t address,
                                                       int32_t* value, int32_t* error_value,
                                                       uint32_t timeout_ms) {
  uint8_t field[2];
  const Status s = run_fetch(u32(channel), u32(address), cmd::kReadPollingIdTimeout, nullptr, 0,
                             field, 2, error_value, timeout_ms);
  if (ok(s)) *value = field[0] | (field[1] << 8);
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksTKBSearchDevice(int32_t channel, int32_t address, int32_t first,
                                               int32_t second, uint8_t* output, int32_t* length,
                                               int32_t* error_value, uint32_t timeout_ms) {
  const uint8_t request[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  return code(run_unpack(u32(channel), u32(address), cmd::kSearchDevice, request, 2, output, length,
                         error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBReadDeviceType(int32_t channel, int32_t address, uint8_t* output,
                                                 int32_t* length, int32_t* error_value,
                                                 uint32_t timeout_ms) {
  return read_block(cmd::kReadDeviceType, channel, address, output, length, error_value,
                    timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteTime(int32_t channel, int32_t address, const char* date,
                                            const char* time, int32_t* error_value,
                                            uint32_t timeout_ms) {
  uint8_t clock[7];
  clock_bytes(date, time, clock);
  return write_block(cmd::kWriteTime, channel, address, clock, 7, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadTime(int32_t channel, int32_t address, char* date, char* time,
                                           int32_t* error_value, uint32_t timeout_ms) {
  uint8_t clock[7];
  const Status s = run_fetch(u32(channel), u32(address), cmd::kReadTime, nullptr, 0, clock, 7,
                             error_value, timeout_ms);
  if (ok(s)) clock_texts(clock, date, time);
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteAnti(int32_t channel, int32_t address, int32_t value,
                                            int32_t* error_value, uint32_t timeout_ms) {
  return write_byte(cmd::kWriteAnti, channel, address, value, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksTKBReadAnti(int32_t channel, int32_t address, int32_t* value,
                                           int32_t* error_value, uint32_t timeout_ms) {
  uint8_t field = 0;
  const Status s = run_fetch(u32(channel), u32(address), cmd::kReadAnti, nullptr, 0, &field, 1,
                             error_value, timeout_ms);
  if (ok(s)) *value = field;
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksTKBWriteDevice(int32_t channel, int32_t address, int32_t a,
                                              int32_t b, int32_t c, const uint8_t* data,
                                              int32_t length, int32_t* error_value,
                                              uint32_t timeout_ms) {
  return code(
      write_device(u32(channel), u32(address), a, b, c, data, length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBReadDevice(int32_t channel, int32_t address, int32_t a, int32_t b,
                                             int32_t c, uint8_t* output, int32_t* length,
                                             int32_t* error_value, uint32_t timeout_ms) {
  return code(
      read_device(u32(channel), u32(address), a, b, c, output, length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBRestart(int32_t channel, int32_t address, uint32_t timeout_ms) {
  return code(restart(u32(channel), u32(address), timeout_ms));
}

}  // extern "C"
