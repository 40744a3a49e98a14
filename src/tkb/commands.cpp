/*
 * Carries out rows of the TKB command table. run() tests the caller's pointers, lets set()
 * exchange the frame into a local reply area and unpacks that reply into the caller's output. The
 * two device functions only lay out their request bytes and then go through run() as well.
 */
#include "tkb/commands.h"

#include <algorithm>
#include <cstring>

#include "core/c_args.h"
#include "tkb/transaction.h"
#include "tkb_frame/frame.h"

namespace qelta::tkb {

using core::low8;
using core::Status;

Status run(uint32_t channel, uint32_t address, const Command& command, const uint8_t* data, int32_t length,
           int32_t* error_value, uint32_t timeout_ms, uint8_t* output, int32_t* output_length) {
  if (!core::data_present(data, length)) return Status::DataTooLong;
  if (!tkb_frame::unpack_outputs_present(command.reply, output, output_length)) return Status::MissingOutput;
  // Sized for the largest row, plus one byte. A new row with a capacity above
  // kLargestReplyCapacity needs that constant raised too.
  uint8_t reply[kLargestReplyCapacity + 1] = {};
  int32_t reply_length = command.reply_capacity;
  const Status s = set(channel, address, command.code, data, length, reply, &reply_length, error_value, timeout_ms);
  if (!ok(s)) return s;
  return tkb_frame::unpack(command.reply, command.field_size, Status::ShortReply, reply, reply_length, output,
                           output_length);
}

Status write_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c, const uint8_t* data,
                    int32_t length, int32_t* error_value, uint32_t timeout_ms) {
  if (length > kMaxDeviceData || !core::data_present(data, length)) return Status::DataTooLong;
  uint8_t request[kDeviceWriteArea] = {low8(a), 0x00, low8(b), 0x00, low8(c), low8(length), 0x00};
  const int32_t n = std::max(0, length);
  if (n > 0) std::memcpy(request + kDeviceHeader, data, static_cast<size_t>(n));
  return run(channel, address, cmd::kWriteDevice, request, kDeviceHeader + n, error_value, timeout_ms);
}

Status read_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c, uint8_t* output,
                   int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  // A read stops after c, while a write goes on with length and 00: items 1, 2, 3 are requested as
  // 01 00 02 00 03.
  const uint8_t request[5] = {low8(a), 0x00, low8(b), 0x00, low8(c)};
  return run(channel, address, cmd::kReadDevice, request, sizeof request, error_value, timeout_ms, output, length);
}

}  // namespace qelta::tkb
