/*
 * Runs table commands through transact and unpacks what comes back. The helpers read into a local
 * scratch buffer, so the caller's output is written only after a successful exchange. The received
 * length goes in as the command's capacity and is afterwards read as the byte count, header
 * included.
 */
#include "zwl/commands.h"

#include <cstring>

#include "core/c_args.h"
#include "zwl/transaction.h"

namespace qelta::zwl {
namespace {

using core::Status;

constexpr int32_t kScratchSize = kSmallReplyCapacity + 1;
// The scratch buffer must hold the capacity of any command run here. The table read's capacity is
// far larger and is not covered, so that command cannot use these helpers.
static_assert(kHeaderOnlyCapacity <= kSmallReplyCapacity && kShortReplyCapacity <= kSmallReplyCapacity &&
              kQueryReplyCapacity <= kSmallReplyCapacity);

Status exchange(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint8_t (&reply)[kScratchSize],
                int32_t& received, uint32_t* error_value, uint32_t timeout_ms) {
  received = command.reply_capacity;
  return transact(channel, command.code, data.data(), static_cast<int32_t>(data.size()), reply, received, error_value,
                  timeout_ms);
}

}  // namespace

Status run(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint32_t* error_value,
           uint32_t timeout_ms) {
  uint8_t reply[kScratchSize] = {};
  int32_t received = 0;
  return exchange(channel, command, data, reply, received, error_value, timeout_ms);
}

Status run(uint32_t channel, const Command& command, RequestFrame& frame, int32_t length, uint32_t* error_value,
           uint32_t timeout_ms) {
  uint8_t reply[kScratchSize] = {};
  int32_t received = command.reply_capacity;
  return transact(channel, command.code, frame, length, reply, received, error_value, timeout_ms);
}

Status run_data(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint8_t* out,
                int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(out, out_length)) return Status::MissingOutput;
  uint8_t reply[kScratchSize] = {};
  int32_t received = 0;
  const Status s = exchange(channel, command, data, reply, received, error_value, timeout_ms);
  if (!ok(s)) return s;
  const int32_t n = received - kHeaderSize;
  // Must come before the copy. A reply with 2 data bytes then leaves out[2] and out[3] zero, so a
  // caller can read a 4-byte value.
  if (command.unpack == Unpack::Data) std::memset(out, 0, 4);
  std::memcpy(out, reply + kHeaderSize, static_cast<size_t>(n));
  *out_length = n;
  return Status::Ok;
}

Status run_field(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint8_t* field,
                 uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[kScratchSize] = {};
  int32_t received = 0;
  const Status s = exchange(channel, command, data, reply, received, error_value, timeout_ms);
  if (!ok(s)) return s;
  // A successful exchange may still carry too little data; the field is then left unwritten.
  if (received < kHeaderSize + command.field_size) return Status::NoData;
  std::memcpy(field, reply + kHeaderSize, static_cast<size_t>(command.field_size));
  return Status::Ok;
}

}  // namespace qelta::zwl
