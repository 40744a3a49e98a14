#include "tkb/commands.h"

#include <algorithm>
#include <cstring>

#include "tkb/frame.h"
#include "tkb/transaction.h"

namespace qelta::tkb {
namespace {

using core::Status;

constexpr int32_t kReplyTail = 3;  // CRC and end byte

// The reply bytes before the CRC that follow offset 10.
int32_t data_received(int32_t reply_length) {
  return std::max(0, reply_length - kReplyTail - kReplyDataOffset);
}

}  // namespace

Status run(uint32_t channel, uint32_t address, Command command, const uint8_t* data, int32_t length,
           int32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[kLargestReplyCapacity + 1];
  int32_t reply_length = command.reply_capacity;
  return set(channel, address, command.code, data, length, reply, &reply_length, error_value,
             timeout_ms);
}

Status run_unpack(uint32_t channel, uint32_t address, Command command, const uint8_t* data,
                  int32_t length, uint8_t* output, int32_t* output_length, int32_t* error_value,
                  uint32_t timeout_ms) {
  uint8_t reply[kLargestReplyCapacity + 1] = {};
  int32_t reply_length = command.reply_capacity;
  const Status s = set(channel, address, command.code, data, length, reply, &reply_length,
                       error_value, timeout_ms);
  if (!ok(s)) return s;
  std::memset(output, 0, 4);
  const int32_t n = std::min<int32_t>(reply[kReplyCountOffset], data_received(reply_length));
  std::memcpy(output, reply + kReplyDataOffset, static_cast<size_t>(n));
  *output_length = n;
  return Status::Ok;
}

Status run_fetch(uint32_t channel, uint32_t address, Command command, const uint8_t* data,
                 int32_t length, uint8_t* field, int32_t size, int32_t* error_value,
                 uint32_t timeout_ms) {
  uint8_t reply[kLargestReplyCapacity + 1] = {};
  int32_t reply_length = command.reply_capacity;
  const Status s = set(channel, address, command.code, data, length, reply, &reply_length,
                       error_value, timeout_ms);
  if (!ok(s)) return s;
  if (data_received(reply_length) < size) return Status::ShortReply;
  std::memcpy(field, reply + kReplyDataOffset, static_cast<size_t>(size));
  return Status::Ok;
}

Status write_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c,
                    const uint8_t* data, int32_t length, int32_t* error_value,
                    uint32_t timeout_ms) {
  if (length > kMaxDeviceData) return Status::DataTooLong;
  uint8_t request[kDeviceWriteArea] = {
      static_cast<uint8_t>(a),      0x00, static_cast<uint8_t>(b), 0x00, static_cast<uint8_t>(c),
      static_cast<uint8_t>(length), 0x00};
  const int32_t n = std::max(0, length);
  if (n > 0) std::memcpy(request + kDeviceHeader, data, static_cast<size_t>(n));
  return run(channel, address, cmd::kWriteDevice, request, kDeviceHeader + n, error_value,
             timeout_ms);
}

Status read_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c,
                   uint8_t* output, int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  const uint8_t request[5] = {static_cast<uint8_t>(a), 0x00, static_cast<uint8_t>(b), 0x00,
                              static_cast<uint8_t>(c)};
  return run_unpack(channel, address, cmd::kReadDevice, request, sizeof request, output, length,
                    error_value, timeout_ms);
}

}  // namespace qelta::tkb
