#include "kac/transaction.h"

#include <array>

#include "core/channel_table.h"
#include "core/clock.h"
#include "core/transfer.h"
#include "kac/agent_code.h"
#include "kac/frame.h"
#include "kac/sequence.h"

namespace qelta::kac {

namespace {

using core::Status;

constexpr size_t kWriteWorkSize = 2048;
constexpr size_t kRwWorkSize = 280;
constexpr size_t kRqfWorkSize = 276;
constexpr int32_t kRestartCapacity = 30;

// What sets one exchange apart from another: the request it sends and how it collects the reply.
struct Exchange {
  uint8_t frame_type = 0;
  bool agent_code = false;   // stored agent code in the request, reply header descrambled
  bool use_protocol = true;  // start/end bytes from the channel's protocol value, else 0x19/0x03
  bool long_form = false;
  bool rqf = false;      // 0x91 resync and declared-length cut; nothing received is 9001
  bool sequence = true;  // byte 1 from the sequence counter, else 0 (the counter untouched)
  uint32_t pause_after_clear_ms = 10;
  uint32_t pause_after_write_ms = 100;
  uint32_t reread_pause_ms = 100;
  int rereads = 5;
};

constexpr Exchange kRead{.frame_type = kTypeRead, .agent_code = true};
constexpr Exchange kWrite{.frame_type = kTypeWrite, .agent_code = true, .long_form = true};
constexpr Exchange kReadWrite{.frame_type = kTypeReadWrite};
constexpr Exchange kReadWriteLong{.frame_type = kTypeReadWrite, .long_form = true};
constexpr Exchange kRestart{.frame_type = kTypeRestart, .use_protocol = false, .sequence = false};
// The RQF frame type is the caller's.
constexpr Exchange kRqf{.agent_code = true,
                        .use_protocol = false,
                        .long_form = true,
                        .rqf = true,
                        .pause_after_clear_ms = 200,
                        .pause_after_write_ms = 500,
                        .reread_pause_ms = 0,
                        .rereads = 6};
// Polling builds its own request (listen-only mode) but collects the reply the same way.
constexpr Exchange kPoll{.frame_type = kTypePoll, .reread_pause_ms = 50, .rereads = 10};

Status clear(uint32_t channel) {
  const int32_t rc = core::channel_clear(channel);
  return static_cast<Status>(rc);  // a platform error number is returned as it is
}

Status framing_of(uint32_t channel, bool use_protocol, Framing& framing) {
  framing = framing_for(0);
  if (!use_protocol) return Status::Ok;
  int32_t value = 0;
  const Status s = core::read_protocol(channel, value);
  if (ok(s)) framing = framing_for(value);
  return s;
}

// Collects the reply after the first read: re-reads while the CRC does not close, the budget
// lasts, the last re-read did not fail and the buffer has room. A failed re-read only ends the
// loop. Returns the bytes in hand.
size_t collect(const Exchange& x, uint8_t address, uint8_t* reply, size_t count, size_t capacity,
               uint32_t channel, uint32_t timeout_ms, ReplyHeader& header) {
  bool last_failed = false;
  for (int rereads = 0; count < capacity;) {
    if (crc_closes(reply, count)) break;
    if (rereads == x.rereads || last_failed) break;
    if (x.reread_pause_ms > 0) core::sleep_ms(x.reread_pause_ms);
    int32_t got = 0;
    const Status s = core::channel_read(channel, reply + count,
                                        static_cast<int32_t>(capacity - count), got, timeout_ms);
    ++rereads;
    if (ok(s)) {
      count += static_cast<size_t>(got);
    } else {
      last_failed = true;
    }
    if (x.rqf) {
      if (x.agent_code) header.restore_and_forget(reply, count);
      count = rqf_resync(reply, count);
      count = rqf_declared_size(reply, count, address);
    }
    if (x.agent_code) header.descramble(reply, count);
  }
  return count;
}

// The transaction: clear, pause, build, write, pause, read, re-read, validate.
Status transact(const Exchange& x, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                std::span<uint8_t> work, uint8_t* reply, int32_t& length, uint32_t channel,
                uint32_t timeout_ms) {
  if (request_size(data.size(), x.long_form) > work.size()) return Status::DataTooLong;
  const size_t capacity = static_cast<size_t>(length < 1 ? kReplyCapacity : length);

  Status s = clear(channel);
  if (!ok(s)) return s;
  core::sleep_ms(x.pause_after_clear_ms);
  Framing framing{};
  s = framing_of(channel, x.use_protocol, framing);
  if (!ok(s)) return s;

  const RequestHeader request{framing, x.sequence ? take_sequence() : uint8_t{0}, address,
                              x.agent_code ? agent_header_bytes() : AgentBytes{}, x.frame_type};
  const size_t size = build_request(request, command, data, x.long_form, work);
  s = core::channel_write(channel, work.data(), static_cast<int32_t>(size));
  if (!ok(s)) return s;
  core::sleep_ms(x.pause_after_write_ms);

  if (timeout_ms < core::kLeastReadTimeoutMs) timeout_ms = core::kLeastReadTimeoutMs;
  int32_t got = 0;
  s = core::channel_read(channel, reply, static_cast<int32_t>(capacity), got, timeout_ms);
  if (!ok(s)) return s;
  size_t count = static_cast<size_t>(got);
  ReplyHeader header;
  if (x.agent_code) header.descramble(reply, count);
  count = collect(x, address, reply, count, capacity, channel, timeout_ms, header);

  if (x.rqf && count == 0) return Status::RqfNothing;
  s = validate_reply(reply, count, framing.end);
  if (s != Status::Crc) length = static_cast<int32_t>(count);
  return s;
}

}  // namespace

Status read_command(uint8_t address, uint8_t command, uint8_t* reply, int32_t& length,
                    uint32_t channel, uint32_t timeout_ms) {
  std::array<uint8_t, kShortOverhead> work{};
  return transact(kRead, address, command, {}, work, reply, length, channel, timeout_ms);
}

Status write_command(uint8_t address, uint8_t command, std::span<const uint8_t> data,
                     uint8_t* reply, int32_t& length, uint32_t channel, uint32_t timeout_ms) {
  std::array<uint8_t, kWriteWorkSize> work{};
  return transact(kWrite, address, command, data, work, reply, length, channel, timeout_ms);
}

Status rw_command(uint8_t address, uint8_t command, std::span<const uint8_t> data, uint8_t* reply,
                  int32_t& length, uint32_t channel, uint32_t timeout_ms) {
  // The short form's 8-bit length cannot state more than 254 data bytes (255 would read as the
  // long-form marker 0).
  if (data.size() > kRwDataLimit) return Status::DataTooLong;
  std::array<uint8_t, kRwWorkSize> work{};
  return transact(kReadWrite, address, command, data, work, reply, length, channel, timeout_ms);
}

Status rw_long_command(uint8_t address, uint8_t command, std::span<const uint8_t> data,
                       uint8_t* reply, int32_t& length, uint32_t channel, uint32_t timeout_ms) {
  std::array<uint8_t, kWriteWorkSize> work{};
  return transact(kReadWriteLong, address, command, data, work, reply, length, channel, timeout_ms);
}

Status rw_long_command(uint8_t address, uint8_t command, std::span<const uint8_t> data,
                       std::span<uint8_t> work, uint8_t* reply, int32_t& length, uint32_t channel,
                       uint32_t timeout_ms) {
  return transact(kReadWriteLong, address, command, data, work, reply, length, channel, timeout_ms);
}

Status rqf_command(uint8_t frame_type, uint8_t address, uint8_t command,
                   std::span<const uint8_t> data, uint8_t* reply, int32_t& length, uint32_t channel,
                   uint32_t timeout_ms) {
  Exchange x = kRqf;
  x.frame_type = frame_type;
  std::array<uint8_t, kRqfWorkSize> work{};
  return transact(x, address, command, data, work, reply, length, channel, timeout_ms);
}

Status restart(uint8_t address, uint32_t channel, uint32_t timeout_ms) {
  std::array<uint8_t, kShortOverhead> work{};
  std::array<uint8_t, kRestartCapacity + 1> reply{};
  int32_t length = kRestartCapacity;
  return transact(kRestart, address, 0x00, {}, work, reply.data(), length, channel, timeout_ms);
}

Status polling_command(uint8_t address, uint8_t command, uint8_t mode, uint8_t* reply,
                       int32_t& length, uint32_t channel, uint32_t timeout_ms) {
  Framing framing{};
  Status s = framing_of(channel, true, framing);
  if (!ok(s)) return s;
  const size_t capacity = static_cast<size_t>(length < 1 ? kReplyCapacity : length);

  if (mode != kPollListenOnly) {
    s = clear(channel);
    if (!ok(s)) return s;
    core::sleep_ms(kPoll.pause_after_clear_ms);
    const RequestHeader request{framing, take_sequence(), address, AgentBytes{},
                                mode == kPollAlternative ? kTypePollAlt : kTypePoll};
    std::array<uint8_t, kShortOverhead> work{};
    const size_t size = build_request(request, command, {}, false, work);
    s = core::channel_write(channel, work.data(), static_cast<int32_t>(size));
    if (!ok(s)) return s;
    core::sleep_ms(kPoll.pause_after_write_ms);
    if (timeout_ms < core::kLeastReadTimeoutMs) timeout_ms = core::kLeastReadTimeoutMs;
  }

  int32_t got = 0;
  s = core::channel_read(channel, reply, static_cast<int32_t>(capacity), got, timeout_ms);
  if (!ok(s)) return s;
  ReplyHeader unused;
  const size_t count = collect(kPoll, address, reply, static_cast<size_t>(got), capacity, channel,
                               timeout_ms, unused);
  s = validate_reply(reply, count, framing.end);
  if (s != Status::Crc) length = static_cast<int32_t>(count);
  return s;
}

}  // namespace qelta::kac
