#include "dlm/transaction.h"

#include <cstring>

#include "core/clock.h"
#include "core/transfer.h"
#include "dlm/frame.h"

namespace qelta::dlm {
namespace {

using core::Status;

// How one kind of exchange waits for its reply.
struct Schedule {
  uint32_t settle_ms;  // pause between the write and the first read
  int rereads;         // re-read budget
  uint32_t gap_ms;     // pause before each re-read
  int32_t chunk;       // most bytes one read asks for; 0: the rest of the capacity
};
constexpr Schedule kCommandSchedule{100, 5, 100, 0};
constexpr Schedule kPollSchedule{100, 10, 50, 0};
constexpr Schedule kRestartSchedule{200, 5, 100, 30};
constexpr uint32_t kClearPauseMs = 10;

int32_t read_size(const Schedule& schedule, int32_t remaining) {
  return schedule.chunk > 0 && schedule.chunk < remaining ? schedule.chunk : remaining;
}

// Clear, write, read and re-read until the CRC closes. `received` is the byte count read.
Status exchange(uint32_t channel, const uint8_t* request, int32_t request_length, uint8_t* reply,
                int32_t capacity, uint32_t timeout_ms, const Schedule& schedule,
                int32_t& received) {
  if (timeout_ms < core::kLeastReadTimeoutMs) timeout_ms = core::kLeastReadTimeoutMs;
  received = 0;
  const int32_t cleared = core::channel_clear(channel);
  if (cleared != 0) return static_cast<Status>(cleared);
  core::sleep_ms(kClearPauseMs);
  Status s = core::channel_write(channel, request, request_length);
  if (!ok(s)) return s;
  core::sleep_ms(schedule.settle_ms);
  int32_t n = 0;
  s = core::channel_read(channel, reply, read_size(schedule, capacity), n, timeout_ms);
  if (!ok(s)) return s;
  for (int rereads = 0; !reply_closes(reply, n) && rereads < schedule.rereads && n < capacity;
       ++rereads) {
    core::sleep_ms(schedule.gap_ms);
    int32_t more = 0;
    const Status again =
        core::channel_read(channel, reply + n, read_size(schedule, capacity - n), more, timeout_ms);
    n += more;
    if (!ok(again)) break;  // the checks below decide
  }
  received = n;
  return Status::Ok;
}

// Validates a received reply and reports its length to the caller once the CRC has closed.
Status finish(const uint8_t* reply, int32_t received, int32_t* reply_length) {
  if (!reply_closes(reply, received)) return Status::Crc;
  if (reply_length != nullptr) *reply_length = received;
  return check_reply(reply, received);
}

Status transact(uint32_t channel, uint32_t address, Kind kind, uint32_t command,
                const uint8_t* data, int32_t data_length, uint8_t* reply, int32_t* reply_length,
                int32_t default_capacity, uint32_t timeout_ms, const Schedule& schedule) {
  uint8_t request[kMaxRequest];
  const int32_t request_length = build_request(request, address, kind, command, data, data_length);
  if (request_length == 0) return Status::DataTooLong;
  const int32_t capacity = *reply_length < 1 ? default_capacity : *reply_length;
  int32_t received = 0;
  const Status s =
      exchange(channel, request, request_length, reply, capacity, timeout_ms, schedule, received);
  if (!ok(s)) return s;
  return finish(reply, received, reply_length);
}

}  // namespace

Status read_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply,
                    int32_t* reply_length, uint32_t timeout_ms) {
  return transact(channel, address, Kind::Read, command, nullptr, 0, reply, reply_length,
                  kDefaultCapacity, timeout_ms, kCommandSchedule);
}

Status write_command(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data,
                     int32_t data_length, uint8_t* reply, int32_t* reply_length,
                     uint32_t timeout_ms) {
  return transact(channel, address, Kind::Write, command, data, data_length, reply, reply_length,
                  kDefaultCapacity, timeout_ms, kCommandSchedule);
}

Status polling_command(uint32_t channel, uint32_t address, uint8_t* reply, int32_t* reply_length,
                       uint32_t timeout_ms) {
  return transact(channel, address, Kind::Poll, 0x00, nullptr, 0, reply, reply_length,
                  kPollCapacity, timeout_ms, kPollSchedule);
}

Status read_command_ex(uint32_t channel, uint32_t address, uint32_t command, uint8_t* out,
                       int32_t* out_length, uint32_t timeout_ms) {
  *out_length = 0;
  std::memset(out, 0, 4);
  uint8_t reply[kWorkBuffer] = {};
  int32_t length = 0;
  const Status s = read_command(channel, address, command, reply, &length, timeout_ms);
  if (!ok(s)) return s;
  const int32_t l = reply[kReplyLengthOffset];
  if (l == 0 || !holds_field(length, kReplyDataOffset, l - 1)) return Status::NoData;
  std::memcpy(out, reply + kReplyDataOffset, static_cast<size_t>(l - 1));
  *out_length = l - 1;
  return Status::Ok;
}

Status restart(uint32_t channel, uint32_t address, uint32_t timeout_ms) {
  uint8_t request[kMaxRequest];
  const int32_t request_length = build_request(request, address, Kind::Restart, 0x00, nullptr, 0);
  uint8_t reply[kWorkBuffer] = {};
  int32_t received = 0;
  const Status s = exchange(channel, request, request_length, reply, kWorkBuffer - 1, timeout_ms,
                            kRestartSchedule, received);
  if (!ok(s)) return s;
  return finish(reply, received, nullptr);
}

}  // namespace qelta::dlm
