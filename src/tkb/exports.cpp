// The exports that carry the TKB frame itself: any command, both polling commands, a bare read.
#include <cstdint>

#include "core/c_args.h"
#include "qelta.h"
#include "tkb/transaction.h"

using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::unsigned_arg;

extern "C" {

// Hands out the reply frame as received, without unpacking: the data bytes start at offset 10.
// `reply_length` must hold the capacity on entry and gives the received length afterwards.
QELTA_API int32_t QELTA_CALL ksTKBSet(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                      int32_t data_length, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
                                      uint32_t timeout_ms) {
  return code(qelta::tkb::set(channel_arg(channel), unsigned_arg(address), unsigned_arg(command), data, data_length,
                              reply, reply_length, error_value, timeout_ms));
}

// The channel here is a plain number, and the work is done by polling_command(), not by the typed
// variant that the overload below uses.
QELTA_API int32_t QELTA_CALL ksTKBPollingCommand(int32_t channel, int32_t address, int32_t command, uint8_t* reply,
                                                 int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  return code(qelta::tkb::polling_command(channel_arg(channel), unsigned_arg(address), unsigned_arg(command), reply,
                                          reply_length, error_value, timeout_ms));
}

// Takes no address and no command, since it builds no request of its own.
QELTA_API int32_t QELTA_CALL ksTKBRead(int32_t channel, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
                                       uint32_t timeout_ms) {
  return code(qelta::tkb::read(channel_arg(channel), reply, reply_length, error_value, timeout_ms));
}

}  // extern "C"

// The typed overload takes the channel number in a pointer-sized handle.
QELTA_API int32_t QELTA_CALL ksTKBPollingCommand(void* channel, int address, int command, unsigned char* reply,
                                                 int* reply_length, int* error_value, unsigned int timeout_ms) {
  // This overload has to stay outside the extern "C" block, because two functions with C linkage
  // cannot share a name and differ in their parameters. It runs the same typed command as
  // ksQVPolling.
  return code(qelta::tkb::typed_polling_command(channel_arg(channel), unsigned_arg(address), unsigned_arg(command),
                                                reply, reply_length, error_value, timeout_ms));
}
