#include "zwl/transaction.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/transfer.h"

namespace qelta::zwl {
namespace {

using core::Status;

constexpr int32_t kDiscardChunk = 512;
constexpr int32_t kErrorValueEnd = kHeaderSize + 2;

// Request data may be a password: it does not stay behind on the stack after the call.
void wipe(uint8_t* bytes, int32_t count) {
  volatile uint8_t* p = bytes;
  for (int32_t i = 0; i < count; ++i) p[i] = 0;
}

// The part of a frame beyond the caller's capacity is read and dropped, within the time-out, so
// that it is not taken for the start of the next reply. Its first `keep_count` bytes go to `keep`
// (the unit's error value may lie there); returns how many did.
int32_t discard(uint32_t channel, int64_t count, int64_t deadline, uint8_t* keep,
                int32_t keep_count) {
  uint8_t scratch[kDiscardChunk + 1];
  int32_t kept = 0;
  while (count > 0) {
    const int64_t left_ms = deadline - core::now_ms();
    if (left_ms <= 0) break;
    int32_t got = 0;
    const Status s = core::channel_read(
        channel, scratch, static_cast<int32_t>(std::min<int64_t>(count, kDiscardChunk)), got,
        static_cast<uint32_t>(left_ms));
    if (!ok(s) || got == 0) break;
    const int32_t n = std::min(got, keep_count - kept);
    std::memcpy(keep + kept, scratch, static_cast<size_t>(n));
    kept += n;
    count -= got;
  }
  return kept;
}

// Reads the frame in chunks: first the header, then the data it announces, each read asking
// only for what the frame still lacks, so that a frame pushed right behind stays in the channel.
// Stops when the frame is complete, the capacity is full or the time-out has run out.
Status receive_frame(uint32_t channel, uint8_t* buffer, int32_t& length, uint32_t* error_value,
                     uint32_t timeout_ms) {
  const int32_t capacity = length < 1 ? kRequestBufferSize : length;
  if (timeout_ms < core::kLeastReadTimeoutMs) timeout_ms = core::kLeastReadTimeoutMs;
  const int64_t deadline = core::now_ms() + timeout_ms;

  int32_t got = 0;
  Status s = core::channel_read(channel, buffer, std::min(capacity, kHeaderSize), got, timeout_ms);
  if (!ok(s)) return s;
  int32_t last = got;
  for (;;) {
    int64_t target = kHeaderSize;
    if (got >= kHeaderSize) target += announced_length(buffer);
    target = std::min<int64_t>(target, capacity);
    const int64_t left_ms = deadline - core::now_ms();
    if (got >= target || last == 0 || left_ms <= 0) break;
    s = core::channel_read(channel, buffer + got, static_cast<int32_t>(target - got), last,
                           static_cast<uint32_t>(left_ms));
    if (!ok(s)) break;  // what came so far is all there is
    got += last;
  }
  length = got;
  if (got < kHeaderSize) return Status::ShortReply;
  const int64_t whole = kHeaderSize + static_cast<int64_t>(announced_length(buffer));
  if (got < std::min<int64_t>(whole, capacity)) return Status::ShortReply;
  // The status byte and the error value behind it, also where the capacity ended before them.
  uint8_t head[kErrorValueEnd] = {};
  int32_t head_count = std::min(got, kErrorValueEnd);
  std::memcpy(head, buffer, static_cast<size_t>(head_count));
  if (whole > got)
    head_count +=
        discard(channel, whole - got, deadline, head + head_count, kErrorValueEnd - head_count);
  const UnitResult r = map_unit_status(head, head_count);
  if (r.has_error_value && error_value != nullptr) *error_value = r.error_value;
  return r.status;
}

}  // namespace

Status transact(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                uint8_t* reply, int32_t& reply_length, uint32_t* error_value, uint32_t timeout_ms) {
  if (length < 0 || length > kMaxDataLength) return Status::DataTooLong;
  const int32_t cleared = core::channel_clear(channel);
  if (cleared != 0) return static_cast<Status>(cleared);
  uint8_t request[kRequestBufferSize];
  const int32_t size = build_frame(command, data, length, request);
  const Status s = core::channel_write(channel, request, size);
  wipe(request + kHeaderSize, length);
  if (!ok(s)) return s;
  core::sleep_ms(kReplyPauseMs);
  return receive_frame(channel, reply, reply_length, error_value, timeout_ms);
}

Status read_frame(uint32_t channel, uint8_t* buffer, int32_t& length, uint32_t* error_value,
                  uint32_t timeout_ms) {
  std::memset(buffer, 0, 4);
  return receive_frame(channel, buffer, length, error_value, timeout_ms);
}

Status command_status(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                      int32_t capacity, uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[kSmallReplyCapacity + 1] = {};
  int32_t reply_length = std::min(capacity, kSmallReplyCapacity);
  return transact(channel, command, data, length, reply, reply_length, error_value, timeout_ms);
}

Status command_data(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                    uint8_t* out, int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[kSmallReplyCapacity + 1] = {};
  int32_t reply_length = kSmallReplyCapacity;
  const Status s =
      transact(channel, command, data, length, reply, reply_length, error_value, timeout_ms);
  if (!ok(s)) return s;
  const int32_t n = reply_length - kHeaderSize;
  std::memset(out, 0, 4);
  std::memcpy(out, reply + kHeaderSize, static_cast<size_t>(n));
  *out_length = n;
  return Status::Ok;
}

}  // namespace qelta::zwl
