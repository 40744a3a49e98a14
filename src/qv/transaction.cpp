#include "qv/transaction.h"

#include <cstring>

#include "core/clock.h"
#include "core/transfer.h"
#include "tkb/frame.h"
#include "tkb/transaction.h"

namespace qelta::qv {
namespace {

using core::Status;

constexpr uint32_t kSettleMs = 10;            // after the clear

}  // namespace

Status set(uint32_t channel, int32_t address, int32_t command, const uint8_t* data,
           int32_t data_length, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
           uint32_t timeout_ms) {
  if (data_length > kMaxSetData) return Status::DeviceStatus3;
  const int32_t capacity = *reply_length < 1 ? tkb::kWorkSize : *reply_length;
  uint8_t request[tkb::kWorkSize] = {};
  const int32_t size =
      tkb::build_request(request, static_cast<uint32_t>(address), tkb::kSetKind,
                         static_cast<uint32_t>(command), data, data_length > 0 ? data_length : 0);
  if (const int32_t cleared = core::channel_clear(channel); cleared != 0)
    return static_cast<Status>(cleared);
  core::sleep_ms(kSettleMs);
  if (const Status s = core::channel_write(channel, request, size); !ok(s)) return s;
  if (timeout_ms < core::kLeastReadTimeoutMs) timeout_ms = core::kLeastReadTimeoutMs;
  if (const Status s = tkb::collect_two_reads(channel, reply, capacity, reply_length, timeout_ms); !ok(s))
    return s;
  const int32_t count = *reply_length;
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
