// The DLM transaction exports.
#include "core/c_args.h"
#include "dlm/transaction.h"
#include "qelta.h"

using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::low8;

extern "C" {

// data and data_length are not passed on, so their values have no effect. reply_length works both
// ways: the room in reply on entry, the bytes received on success.
QELTA_API int32_t QELTA_CALL dlmHWReadCommand(int32_t channel, int32_t address, int32_t command,
                                              const uint8_t* /*data*/, int32_t /*data_length*/, uint8_t* reply,
                                              int32_t* reply_length, uint32_t timeout_ms) {
  return code(
      qelta::dlm::read_command(channel_arg(channel), low8(address), low8(command), reply, reply_length, timeout_ms));
}

// Here data and data_length do reach the request, where build_request takes at most 254 bytes.
QELTA_API int32_t QELTA_CALL dlmHWWriteCommand(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                               int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                               uint32_t timeout_ms) {
  return code(qelta::dlm::write_command(channel_arg(channel), low8(address), low8(command), data, data_length, reply,
                                        reply_length, timeout_ms));
}

// Takes the same arguments as dlmHWReadCommand and also drops the data pair, but runs
// read_command_ex, which fills out and out_length.
QELTA_API int32_t QELTA_CALL dlmHWReadCommandEX(int32_t channel, int32_t address, int32_t command,
                                                const uint8_t* /*data*/, int32_t /*data_length*/, uint8_t* out,
                                                int32_t* out_length, uint32_t timeout_ms) {
  return code(
      qelta::dlm::read_command_ex(channel_arg(channel), low8(address), low8(command), out, out_length, timeout_ms));
}

// The third argument is ignored. A reply_length of 0 on entry selects the polling default, which
// is how poll_records calls the same function.
QELTA_API int32_t QELTA_CALL dlmPollingCommand(int32_t channel, int32_t address, int32_t /*reserved*/, uint8_t* reply,
                                               int32_t* reply_length, uint32_t timeout_ms) {
  return code(qelta::dlm::polling_command(channel_arg(channel), low8(address), reply, reply_length, timeout_ms));
}

// There is no reply output; the return code is all the caller learns.
QELTA_API int32_t QELTA_CALL dlmRestart(int32_t channel, int32_t address, uint32_t timeout_ms) {
  return code(qelta::dlm::restart(channel_arg(channel), low8(address), timeout_ms));
}

}  // extern "C"
