#include "core/exchange.h"

#include <algorithm>

#include "core/clock.h"
#include "core/transfer.h"

namespace qelta::core {
namespace {

void pause(uint32_t ms) {
  if (ms > 0) sleep_ms(ms);
}

// With a chunk of 8 and 20 bytes missing this asks for 8; a chunk of 0 or less asks for all 20.
size_t ask_for(const ExchangePolicy& policy, size_t missing) {
  const auto chunk = static_cast<size_t>(policy.read_chunk);
  return policy.read_chunk > 0 ? std::min(missing, chunk) : missing;
}

}  // namespace

Status clear(uint32_t channel) { return static_cast<Status>(channel_clear(channel)); }

Received exchange(uint32_t channel, const ExchangePolicy& policy, FunctionRef<std::span<const uint8_t>()> compose,
                  uint8_t* reply, size_t capacity, uint32_t timeout_ms, ReadHook hook) {
  if (const Status s = clear(channel); !ok(s)) return {s};
  pause(policy.clear_pause_ms);
  const std::span<const uint8_t> request = compose();
  if (const Status s = channel_write(channel, request.data(), static_cast<int32_t>(request.size())); !ok(s)) return {s};
  pause(policy.write_pause_ms);
  return collect(channel, policy, reply, capacity, timeout_ms, hook);
}

Received collect(uint32_t channel, const ExchangePolicy& policy, uint8_t* reply, size_t capacity, uint32_t timeout_ms,
                 ReadHook hook) {
  if (policy.raise_short_timeout) timeout_ms = std::max(timeout_ms, kLeastReadTimeoutMs);
  const int64_t deadline = now_ms() + timeout_ms;

  int32_t got = 0;
  Status s = channel_read(channel, reply, static_cast<int32_t>(ask_for(policy, policy.missing(reply, 0, capacity))),
                          got, timeout_ms);
  if (!ok(s)) return {s, 0, false, deadline};
  size_t count = static_cast<size_t>(got);
  if (hook) count = hook(reply, count, false);
  bool ended = policy.empty_read_ends && got == 0;

  for (int rereads = 0; !ended && count < capacity && rereads < policy.rereads; ++rereads) {
    const size_t missing = policy.missing(reply, count, capacity);
    if (missing == 0) break;
    uint32_t reread_timeout = timeout_ms;
    if (policy.reread_timeout == RereadTimeout::None) reread_timeout = 0;
    if (policy.reread_timeout == RereadTimeout::RestOfTimeout) {
      const int64_t left_ms = deadline - now_ms();
      if (left_ms <= 0) break;
      reread_timeout = static_cast<uint32_t>(left_ms);
    }
    pause(policy.reread_pause_ms);
    int32_t more = 0;
    s = channel_read(channel, reply + count, static_cast<int32_t>(ask_for(policy, missing)), more, reread_timeout);
    if (ok(s) || policy.failed_reread_bytes_count) count += static_cast<size_t>(more);
    if (!ok(s) && policy.reread_failure == RereadFailure::FailsExchange) return {s, count, true, deadline};
    ended = !ok(s) || (policy.empty_read_ends && more == 0);
    if (hook) count = hook(reply, count, true);
  }
  return {Status::Ok, count, true, deadline};
}

Status judge(const Judge& row, const Received& received, const Reply& reply, StatusMapping status, JudgeHook hook) {
  if (!received.replied) return received.status;
  const size_t count = received.count;
  auto store = [&] {
    if (reply.count != nullptr) *reply.count = static_cast<int32_t>(count);
  };
  if (!ok(row.nothing) && count == 0) return row.nothing;
  if (row.count_stored == CountStored::Always) store();
  if (row.closes != nullptr && !row.closes(reply.bytes, count)) return Status::Crc;
  if (row.count_stored == CountStored::OnceClosed) store();
  if (!ok(received.status)) return received.status;
  if (hook) {
    if (const Status s = hook(received, reply.bytes, count); !ok(s)) return s;
  }
  return status(reply.bytes, count);
}

}  // namespace qelta::core
