#include "kac/transaction.h"

#include <array>
#include <optional>

#include "core/channel_table.h"
#include "core/exchange.h"
#include "core/trace.h"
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

// A KAC reply is complete once its CRC closes; until then the reads ask for all the room left.
constexpr core::MissingBytes missing = core::until_closed<crc_closes>;

// How each exchange waits for its reply. Every one reads with the same time-out again on each
// re-read and stops re-reading at the first re-read that fails, keeping what it had.
constexpr core::ExchangePolicy kCommandPolicy{
    .clear_pause_ms = 10, .write_pause_ms = 100, .rereads = 5, .reread_pause_ms = 100, .missing = missing};
// RQF controllers answer slowly and then all at once: long pauses, re-reads back to back.
constexpr core::ExchangePolicy kRqfPolicy{
    .clear_pause_ms = 200, .write_pause_ms = 500, .rereads = 6, .reread_pause_ms = 0, .missing = missing};
constexpr core::ExchangePolicy kPollPolicy{
    .clear_pause_ms = 10, .write_pause_ms = 100, .rereads = 10, .reread_pause_ms = 50, .missing = missing};
// Listening only: nothing is sent, and the caller's time-out serves as it is.
constexpr core::ExchangePolicy kListenPolicy{
    .rereads = 10, .reread_pause_ms = 50, .raise_short_timeout = false, .missing = missing};

// What sets one KAC transaction apart from another besides its waiting: the request it sends and
// what it does to the reply bytes as they arrive.
struct TransactionRow {
  uint8_t frame_type = 0;
  bool agent_code = false;   // the agent code in the request, the reply header descrambled
  bool use_protocol = true;  // start/end bytes from the channel's protocol value, else 0x19/0x03
  bool long_form = false;
  bool rqf = false;      // 0x91 resync and declared-length cut; nothing received is 9001
  bool sequence = true;  // byte 1 from the sequence counter, else 0 (the counter untouched)
  const core::ExchangePolicy* policy = &kCommandPolicy;
};

constexpr TransactionRow kRead{.frame_type = kTypeRead, .agent_code = true};
constexpr TransactionRow kWrite{.frame_type = kTypeWrite, .agent_code = true, .long_form = true};
constexpr TransactionRow kReadWrite{.frame_type = kTypeReadWrite};
constexpr TransactionRow kReadWriteLong{.frame_type = kTypeReadWrite, .long_form = true};
constexpr TransactionRow kRestart{.frame_type = kTypeRestart, .use_protocol = false, .sequence = false};
// The RQF frame type is the caller's.
constexpr TransactionRow kRqf{
    .agent_code = true, .use_protocol = false, .long_form = true, .rqf = true, .policy = &kRqfPolicy};

// The start and end bytes the channel's protocol value selects. The value can only be missing
// for a channel the clear refuses with the same status, so it is read before the exchange.
Status framing_of(uint32_t channel, bool use_protocol, Framing& framing) {
  framing = framing_for(0);
  if (!use_protocol) return Status::Ok;
  int32_t value = 0;
  const Status s = core::read_protocol(channel, value);
  if (ok(s)) framing = framing_for(value);
  return s;
}

// The reply as the exchange sees it after each read: the RQF frame found by its start byte and
// cut at its declared length (re-reads only), the header descrambled anew for where the CRC
// now stands.
struct ReplyView {
  const TransactionRow& x;
  uint8_t address;
  ReplyHeader header;

  size_t operator()(uint8_t* reply, size_t count, bool reread) {
    if (reread && x.rqf) {
      if (x.agent_code) header.restore_and_forget(reply, count);
      count = rqf_resync(reply, count);
      count = rqf_declared_size(reply, count, address);
    }
    if (x.agent_code) header.descramble(reply, count);
    return count;
  }
};

// The count is reported once the CRC closed; an RQF reply of no bytes is 9001.
constexpr core::Judge kJudge{.closes = crc_closes};
constexpr core::Judge kRqfJudge{.closes = crc_closes, .nothing = Status::RqfNothing};

Status finish(const core::Received& r, const TransactionRow& x, const Framing& framing, const core::Reply& reply) {
  return core::judge(x.rqf ? kRqfJudge : kJudge, r, reply,
                     [&](const uint8_t* bytes, size_t count) { return validate_reply(bytes, count, framing.end); });
}

// A reply's whole size from its first bytes (0 while they do not tell it yet): the short form
// declares its payload in byte 9, the long form in bytes 10 and 11.
size_t reply_frame_size(const uint8_t* head, size_t count) {
  if (count < 10) return 0;
  if (head[ReplyLayout::kLength] != 0) return head[ReplyLayout::kLength] + kShortOverhead;
  if (count < 12) return 0;
  return (size_t{head[ReplyLayout::kLongLength + 1]} << 8 | head[ReplyLayout::kLongLength]) + kLongOverhead;
}

// A KAC frame's CRC: the two bytes before the end byte.
constexpr core::TraceChecksum kCrcChecksum{.from_end = 3, .size = 2};

// The transaction: the request composed after the clear, the reply collected and validated.
Status transact(uint32_t channel, const TransactionRow& x, uint8_t address, uint8_t command,
                std::span<const uint8_t> data, std::span<uint8_t> work, const core::Reply& reply, uint32_t timeout_ms) {
  if (request_size(data.size(), x.long_form) > work.size()) return Status::DataTooLong;
  const core::TraceFamily family(QELTA_FAMILY_KAC);
  Framing framing{};
  if (const Status s = framing_of(channel, x.use_protocol, framing); !ok(s)) return s;
  const AgentBytes agent = x.agent_code ? agent_header_bytes(channel) : AgentBytes{};
  // The scrambled agent code descrambles with nothing but the frame's own bytes, and a CRC over
  // it would give it away: both stay out of the trace, in a request that carries our code and in
  // a reply that carries the controller's.
  std::optional<core::TraceSecret> secret;
  if (x.agent_code) {
    const size_t sent = agent != AgentBytes{} ? agent.size() : 0;
    secret.emplace(ReplyLayout::kAgent, sent, ReplyLayout::kAgent, agent.size(), kCrcChecksum,
                   core::TraceChecksum{kCrcChecksum.from_end, kCrcChecksum.size, reply_frame_size});
    secret->zero_reply_is_clear = true;
  }
  auto compose = [&] {
    const RequestHeader request{framing, x.sequence ? take_sequence() : uint8_t{0}, address, agent, x.frame_type};
    return std::span<const uint8_t>(work.data(), build_request(request, command, data, x.long_form, work));
  };
  ReplyView view{x, address, {}};
  const core::Received r =
      core::exchange(channel, *x.policy, compose, reply.bytes, reply.capacity, timeout_ms, core::ReadHook(view));
  return finish(r, x, framing, reply);
}

}  // namespace

Status read_command(uint32_t channel, uint8_t address, uint8_t command, const core::Reply& reply, uint32_t timeout_ms) {
  std::array<uint8_t, kShortOverhead> work{};
  return transact(channel, kRead, address, command, {}, work, reply, timeout_ms);
}

Status write_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                     const core::Reply& reply, uint32_t timeout_ms) {
  std::array<uint8_t, kWriteWorkSize> work{};
  return transact(channel, kWrite, address, command, data, work, reply, timeout_ms);
}

Status rw_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                  const core::Reply& reply, uint32_t timeout_ms) {
  // The short form's 8-bit length cannot state more than 254 data bytes (255 would read as the
  // long-form marker 0).
  if (data.size() > kRwDataLimit) return Status::DataTooLong;
  std::array<uint8_t, kRwWorkSize> work{};
  return transact(channel, kReadWrite, address, command, data, work, reply, timeout_ms);
}

Status rw_long_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                       const core::Reply& reply, uint32_t timeout_ms) {
  std::array<uint8_t, kWriteWorkSize> work{};
  return transact(channel, kReadWriteLong, address, command, data, work, reply, timeout_ms);
}

Status rw_long_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                       std::span<uint8_t> work, const core::Reply& reply, uint32_t timeout_ms) {
  return transact(channel, kReadWriteLong, address, command, data, work, reply, timeout_ms);
}

Status rqf_command(uint32_t channel, uint8_t frame_type, uint8_t address, uint8_t command,
                   std::span<const uint8_t> data, const core::Reply& reply, uint32_t timeout_ms) {
  TransactionRow x = kRqf;
  x.frame_type = frame_type;
  std::array<uint8_t, kRqfWorkSize> work{};
  return transact(channel, x, address, command, data, work, reply, timeout_ms);
}

Status restart(uint32_t channel, uint8_t address, uint32_t timeout_ms) {
  std::array<uint8_t, kShortOverhead> work{};
  std::array<uint8_t, kRestartCapacity + 1> reply{};
  return transact(channel, kRestart, address, 0x00, {}, work, {reply.data(), kRestartCapacity}, timeout_ms);
}

Status polling_command(uint32_t channel, uint8_t address, uint8_t command, uint8_t mode, const core::Reply& reply,
                       uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC);
  Framing framing{};
  if (const Status s = framing_of(channel, true, framing); !ok(s)) return s;
  const TransactionRow poll{.frame_type = mode == kPollAlternative ? kTypePollAlt : kTypePoll};
  core::Received r;
  if (mode == kPollListenOnly) {
    r = core::collect(channel, kListenPolicy, reply.bytes, reply.capacity, timeout_ms);
  } else {
    std::array<uint8_t, kShortOverhead> work{};
    auto compose = [&] {
      const RequestHeader request{framing, take_sequence(), address, AgentBytes{}, poll.frame_type};
      return std::span<const uint8_t>(work.data(), build_request(request, command, {}, false, work));
    };
    r = core::exchange(channel, kPollPolicy, compose, reply.bytes, reply.capacity, timeout_ms);
  }
  return finish(r, poll, framing, reply);
}

}  // namespace qelta::kac
