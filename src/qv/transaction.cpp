#include "qv/transaction.h"

#include <cstring>

#include "core/clock.h"
#include "core/transfer.h"
#include "tkb/frame.h"

namespace qelta::qv {
namespace {

using core::Status;

constexpr uint32_t kSettleMs = 10;            // after the clear
constexpr uint32_t kReplyPauseMs = 200;       // after the write
constexpr uint32_t kSecondReadPauseMs = 300;  // before the one further read

}  // namespace

Status set(uint32_t channel, int32_t address, int32_t command, const uint8_t* data,
           int32_t data_length, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
           uint32_t timeout_ms) {
  if (data_length > kMaxSetData) return Status::Status3;
  const int32_t capacity = *reply_length < 1 ? tkb::kWorkSize : *reply_length;
  uint8_t request[tkb::kWorkSize] = {};
  const int32_t size =
      tkb::build_request(request, static_cast<uint32_t>(address), tkb::kSetKind,
                         static_cast<uint32_t>(command), data, data_length > 0 ? data_length : 0);
  if (const int32_t cleared = core::channel_clear(channel); cleared != 0)
    return static_cast<Status>(cleared);
  core::sleep_ms(kSettleMs);
  if (const Status s = core::channel_write(channel, request, size); !ok(s)) return s;
  core::sleep_ms(kReplyPauseMs);
  if (timeout_ms < core::kLeastReadTimeoutMs) timeout_ms = core::kLeastReadTimeoutMs;
  int32_t count = 0;
  if (const Status s = core::channel_read(channel, reply, capacity, count, timeout_ms); !ok(s))
    return s;
  *reply_length = count;
  // The controller may still be sending: one more read, never more.
  if (!tkb::ends_frame(reply, count) && capacity - count > 0) {
    core::sleep_ms(kSecondReadPauseMs);
    int32_t more = 0;
    if (const Status s =
            core::channel_read(channel, reply + count, capacity - count, more, timeout_ms);
        !ok(s))
      return s;
    count += more;
    *reply_length = count;
  }
  if (count < tkb::kMinReply) return Status::NoData;
  if (!tkb::ends_frame(reply, count)) return Status::EndByte;
  const Status s = tkb::map_status(reply[tkb::kReplyStatusOffset], tkb::StatusColumn::Typed);
  if (s == Status::DeviceError && error_value != nullptr)
    *error_value = tkb::error_value(reply, count);
  return s;
}

int32_t unpack(const uint8_t* reply, int32_t received, uint8_t* out) {
  std::memset(out, 0, 4);
  const int32_t present = received - kReplyDataOffset - kReplyTrailer;
  int32_t n = reply[kReplyCountOffset];
  if (n > present) n = present > 0 ? present : 0;
  std::memcpy(out, reply + kReplyDataOffset, static_cast<size_t>(n));
  return n;
}

}  // namespace qelta::qv
