#include "zwl/transaction.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "core/clock.h"
#include "core/exchange.h"
#include "core/trace.h"
#include "core/transfer.h"

namespace qelta::zwl {
namespace {

using core::Status;

constexpr int32_t kDrainChunk = 512;
constexpr int32_t kErrorValueEnd = kHeaderSize + 2;

// How many bytes the frame in reply[0..count) still lacks: first the header, then the data it
// announces, never more than the capacity. Each read asks for this much only, so that a frame
// pushed right behind stays in the channel. Bytes that do not start like a frame are no frame:
// what follows them is read too, up to the capacity and within the time-out, so that it is not
// taken for the start of the next reply.
size_t missing(const uint8_t* reply, size_t count, size_t capacity) {
  if (!starts_like_frame(reply, count)) return capacity - std::min(count, capacity);
  size_t whole = kHeaderSize;
  if (count >= static_cast<size_t>(kHeaderSize)) whole += announced_length(reply);
  return std::min(whole, capacity) - std::min(count, std::min(whole, capacity));
}

// A command and a pushed frame are read alike: re-read while the frame lacks bytes and the time-out
// lasts, each re-read with what is left of it; a read that brings nothing (the peer closed) or
// fails ends the reading, and the bytes in hand are judged as they are.
constexpr core::ExchangePolicy kCommandPolicy{.clear_pause_ms = 0,
                                              .write_pause_ms = kReplyPauseMs,
                                              .rereads = core::kRereadsUntilTimeout,
                                              .reread_pause_ms = 0,
                                              .reread_timeout = core::RereadTimeout::RestOfTimeout,
                                              .empty_read_ends = true,
                                              .missing = missing};
constexpr core::ExchangePolicy kPushedPolicy = kCommandPolicy;

// The part of a frame beyond the caller's capacity is read and dropped, within the time-out, so
// that it is not taken for the start of the next reply. Its first `keep_count` bytes go to `keep`
// (the unit's error value may lie there) and `kept` counts them; false when the frame's end did not
// come before the time-out.
bool drain(uint32_t channel, int64_t count, int64_t deadline, uint8_t* keep, int32_t keep_count, int32_t& kept) {
  uint8_t scratch[kDrainChunk + 1];
  kept = 0;
  while (count > 0) {
    const int64_t left_ms = deadline - core::now_ms();
    if (left_ms <= 0) break;
    int32_t got = 0;
    const Status s = core::channel_read(channel, scratch, static_cast<int32_t>(std::min<int64_t>(count, kDrainChunk)),
                                        got, static_cast<uint32_t>(left_ms));
    if (!ok(s) || got == 0) break;
    const int32_t n = std::min(got, keep_count - kept);
    std::memcpy(keep + kept, scratch, static_cast<size_t>(n));
    kept += n;
    count -= got;
  }
  return count <= 0;
}

// The length is reported whatever came; a ZWL frame has no CRC the host tests.
constexpr core::Judge kJudge{.count_stored = core::CountStored::Always};

// Judges the bytes received: they must start like a frame, the header must be there and the frame
// whole, also where it goes on beyond the capacity (a frame cut short is 1103, with the bytes
// received, even when they filled the capacity: the hook drains the rest); then the unit's status
// byte, with the error value behind it also where the capacity ended before it.
Status finish(uint32_t channel, const core::Received& r, const core::Reply& reply, uint32_t* error_value) {
  uint8_t head[kErrorValueEnd] = {};
  int32_t head_count = 0;
  auto drain_rest = [&](const core::Received& received, uint8_t* buffer, size_t count) {
    const auto got = static_cast<int32_t>(count);
    if (got < kHeaderSize || !starts_like_frame(buffer, count)) return Status::ShortReply;
    const int64_t whole = kHeaderSize + static_cast<int64_t>(announced_length(buffer));
    if (got < std::min<int64_t>(whole, static_cast<int64_t>(reply.capacity))) return Status::ShortReply;
    head_count = std::min(got, kErrorValueEnd);
    std::memcpy(head, buffer, static_cast<size_t>(head_count));
    if (whole > got) {
      int32_t kept = 0;
      if (!drain(channel, whole - got, received.deadline_ms, head + head_count, kErrorValueEnd - head_count, kept))
        return Status::ShortReply;
      head_count += kept;
    }
    return Status::Ok;
  };
  auto unit_status = [&](const uint8_t*, size_t) {
    const UnitResult u = map_unit_status(head, head_count);
    if (u.has_error_value && error_value != nullptr) *error_value = u.error_value;
    return u.status;
  };
  return core::judge(kJudge, r, reply, unit_status, drain_rest);
}

}  // namespace

RequestFrame::RequestFrame(size_t data_size) : frame_(inline_), size_(sizeof inline_) {
  if (data_size > kInlineData) {
    size_ = kHeaderSize + data_size;
    heap_.reset(new (std::nothrow) uint8_t[size_]);
    frame_ = heap_.get();
  }
}

RequestFrame::~RequestFrame() {
  if (frame_ == nullptr) return;
  volatile uint8_t* p = frame_;
  for (size_t i = 0; i < size_; ++i) p[i] = 0;
}

Status transact(uint32_t channel, uint16_t command, RequestFrame& frame, int32_t length, uint8_t* reply,
                int32_t& reply_length, uint32_t* error_value, uint32_t timeout_ms) {
  if (length < 0 || length > kMaxDataLength) return Status::DataTooLong;
  const core::TraceFamily family(QELTA_FAMILY_ZWL);
  const core::Reply into = core::caller_reply(reply, reply_length, kRequestBufferSize);
  const core::Received r = core::exchange(
      channel, kCommandPolicy,
      [&] {
        const int32_t size = build_frame(command, frame.data(), length, frame.frame());
        return std::span<const uint8_t>(frame.frame(), static_cast<size_t>(size));
      },
      into.bytes, into.capacity, timeout_ms);
  return finish(channel, r, into, error_value);
}

Status transact(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length, uint8_t* reply,
                int32_t& reply_length, uint32_t* error_value, uint32_t timeout_ms) {
  if (length < 0 || length > kMaxDataLength) return Status::DataTooLong;
  RequestFrame frame(static_cast<size_t>(length));
  if (!frame.usable()) return Status::Limit;
  if (length > 0) std::memcpy(frame.data(), data, static_cast<size_t>(length));
  return transact(channel, command, frame, length, reply, reply_length, error_value, timeout_ms);
}

Status read_frame(uint32_t channel, uint8_t* buffer, int32_t& length, uint32_t* error_value, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_ZWL);
  std::memset(buffer, 0, 4);
  const core::Reply into = core::caller_reply(buffer, length, kRequestBufferSize);
  const core::Received r = core::collect(channel, kPushedPolicy, into.bytes, into.capacity, timeout_ms);
  return finish(channel, r, into, error_value);
}

}  // namespace qelta::zwl
