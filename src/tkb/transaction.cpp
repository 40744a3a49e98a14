#include "tkb/transaction.h"

#include <cstring>

#include "core/clock.h"
#include "core/transfer.h"
#include "tkb/frame.h"

namespace qelta::tkb {
namespace {

using core::Status;

constexpr uint32_t kSettleMs = 10;       // after the clear
constexpr uint32_t kReplyPauseMs = 100;  // after the write, and between ksTKBSet's re-reads
constexpr int kSetFurtherReads = 5;
constexpr uint32_t kPollPauseMs = 50;  // between the polling command's re-reads
constexpr int kPollFurtherReads = 10;
constexpr uint32_t kTypedReplyPauseMs = 200;
constexpr uint32_t kTypedSecondReadPauseMs = 300;
constexpr int32_t kRestartCapacity = 30;

int32_t capacity_of(const int32_t* reply_length) {
  return *reply_length < 1 ? kWorkSize : *reply_length;
}

uint32_t read_timeout(uint32_t timeout_ms) {
  return timeout_ms < core::kLeastReadTimeoutMs ? core::kLeastReadTimeoutMs : timeout_ms;
}

// Clear, settle, write. The clear's platform error comes back as its own number.
Status send(uint32_t channel, const uint8_t* request, int32_t size) {
  const int32_t cleared = core::channel_clear(channel);
  if (cleared != 0) return static_cast<Status>(cleared);
  core::sleep_ms(kSettleMs);
  return core::channel_write(channel, request, size);
}

// Re-reads into the rest of the capacity until the CRC closes, the re-reads are spent, one
// fails, or the capacity is used up; returns the bytes received in all.
int32_t complete(uint32_t channel, uint8_t* reply, int32_t received, int32_t capacity,
                 int further_reads, uint32_t pause_ms, uint32_t timeout_ms) {
  for (int reads = 0;
       !crc_closes(reply, received) && reads < further_reads && capacity - received > 0; ++reads) {
    core::sleep_ms(pause_ms);
    int32_t count = 0;
    if (!ok(core::channel_read(channel, reply + received, capacity - received, count, timeout_ms)))
      break;
    received += count;
  }
  return received;
}

Status status_of(const uint8_t* reply, int32_t count, int32_t* error_value, StatusColumn column) {
  const Status s = map_status(reply[kReplyStatusOffset], column);
  if (s == Status::DeviceError && error_value != nullptr)
    *error_value = tkb::error_value(reply, count);
  return s;
}

// The checks after a completion loop, shared by set() and restart().
Status judge_completed(const uint8_t* reply, int32_t count, int32_t* error_value) {
  if (count < kMinReply) return Status::ShortReply;
  if (!ends_frame(reply, count)) return Status::EndByte;
  return status_of(reply, count, error_value, StatusColumn::Set);
}

}  // namespace

Status set(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data,
           int32_t data_length, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
           uint32_t timeout_ms) {
  if (data_length > kMaxSetData) return Status::DataTooLong;
  const int32_t capacity = capacity_of(reply_length);
  timeout_ms = read_timeout(timeout_ms);
  uint8_t request[kWorkSize] = {};
  const int32_t size =
      build_request(request, address, kSetKind, command, data, data_length > 0 ? data_length : 0);
  if (const Status s = send(channel, request, size); !ok(s)) return s;
  core::sleep_ms(kReplyPauseMs);
  int32_t count = 0;
  if (const Status s = core::channel_read(channel, reply, capacity, count, timeout_ms); !ok(s))
    return s;
  count = complete(channel, reply, count, capacity, kSetFurtherReads, kReplyPauseMs, timeout_ms);
  if (!crc_closes(reply, count)) return Status::Crc;
  *reply_length = count;
  return judge_completed(reply, count, error_value);
}

Status polling_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply,
                       int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  const int32_t capacity = capacity_of(reply_length);
  timeout_ms = read_timeout(timeout_ms);
  uint8_t request[kPollRequestSize];
  const int32_t size = build_poll_request(request, address, command);
  if (const Status s = send(channel, request, size); !ok(s)) return s;
  core::sleep_ms(kReplyPauseMs);
  int32_t count = 0;
  if (const Status s = core::channel_read(channel, reply, capacity, count, timeout_ms); !ok(s))
    return s;
  count = complete(channel, reply, count, capacity, kPollFurtherReads, kPollPauseMs, timeout_ms);
  if (!crc_closes(reply, count)) return Status::Crc;
  *reply_length = count;
  // A controller with nothing to report may answer a short frame with status 0x00.
  if (count > kReplyStatusOffset && reply[kReplyStatusOffset] == 0x00) return Status::Ok;
  return judge_completed(reply, count, error_value);
}

Status typed_polling_command(uint32_t channel, int32_t address, int32_t command, uint8_t* reply,
                             int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  const int32_t capacity = capacity_of(reply_length);
  timeout_ms = read_timeout(timeout_ms);
  uint8_t request[kPollRequestSize];
  const int32_t size =
      build_poll_request(request, static_cast<uint32_t>(address), static_cast<uint32_t>(command));
  if (const Status s = send(channel, request, size); !ok(s)) return s;
  if (const Status s = collect_two_reads(channel, reply, capacity, reply_length, timeout_ms); !ok(s))
    return s;
  const int32_t count = *reply_length;
  if (count > kReplyStatusOffset && reply[kReplyStatusOffset] == 0x00) return Status::Ok;
  if (count < kMinReply) return Status::NoData;
  if (!ends_frame(reply, count)) return Status::EndByte;
  return status_of(reply, count, error_value, StatusColumn::Typed);
}

Status collect_two_reads(uint32_t channel, uint8_t* reply, int32_t capacity, int32_t* reply_length,
                         uint32_t timeout_ms) {
  core::sleep_ms(kTypedReplyPauseMs);
  int32_t count = 0;
  if (const Status s = core::channel_read(channel, reply, capacity, count, timeout_ms); !ok(s))
    return s;
  *reply_length = count;
  // The controller may still be sending: one more read, never more (none when the reply
  // already fills the capacity).
  if (ends_frame(reply, count) || capacity - count <= 0) return Status::Ok;
  core::sleep_ms(kTypedSecondReadPauseMs);
  int32_t more = 0;
  if (const Status s = core::channel_read(channel, reply + count, capacity - count, more, timeout_ms); !ok(s))
    return s;
  *reply_length = count + more;
  return Status::Ok;
}

Status read(uint32_t channel, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
            uint32_t timeout_ms) {
  std::memset(reply, 0, 4);
  const int32_t capacity = capacity_of(reply_length);
  int32_t count = 0;
  if (const Status s =
          core::channel_read(channel, reply, capacity, count, read_timeout(timeout_ms));
      !ok(s))
    return s;
  *reply_length = count;
  return judge_completed(reply, count, error_value);
}

Status restart(uint32_t channel, uint32_t address, uint32_t timeout_ms) {
  uint8_t request[kPollRequestSize];
  const int32_t size = build_restart_request(request, address);
  if (const Status s = send(channel, request, size); !ok(s)) return s;
  core::sleep_ms(kReplyPauseMs);
  timeout_ms = read_timeout(timeout_ms);
  uint8_t reply[kRestartCapacity + 1] = {};
  int32_t count = 0;
  if (const Status s = core::channel_read(channel, reply, kRestartCapacity, count, timeout_ms);
      !ok(s))
    return s;
  count = complete(channel, reply, count, kRestartCapacity, kSetFurtherReads, kReplyPauseMs,
                   timeout_ms);
  if (!crc_closes(reply, count)) return Status::Crc;
  return judge_completed(reply, count, nullptr);
}

}  // namespace qelta::tkb
