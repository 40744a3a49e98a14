#include "dlm/rfsim/transaction.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/exchange.h"
#include "core/trace.h"
#include "core/transfer.h"
#include "dlm/frame.h"
#include "dlm/rfsim/frame.h"
#include "dlm/transaction.h"

namespace qelta::dlm::rfsim {
namespace {

using core::Status;

constexpr core::ExchangePolicy kCardReaderPolicy{.rereads = 5,
                                                 .reread_pause_ms = 100,
                                                 .failed_reread_bytes_count = true,
                                                 .missing = core::until_closed<reply_closes>};
// The length is reported whatever came; the checksum is the first of the card reader's checks.
constexpr core::Judge kJudge{.count_stored = core::CountStored::Always};

constexpr uint8_t kPassThrough = 0x3A;
constexpr uint32_t kPassThroughPauseMs = 10;

}  // namespace

Status write_command(uint32_t channel, const uint8_t* payload, int32_t length, uint8_t* reply, int32_t* reply_length,
                     uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_RFSIM);
  uint8_t request[kWorkBuffer] = {};
  const int32_t request_length = build_frame(request, payload, length);
  if (request_length == 0) return Status::DataTooLong;
  const core::Reply into = core::caller_reply(reply, *reply_length, kDefaultCapacity);
  const core::Received r = core::exchange(
      channel, kCardReaderPolicy,
      [&] { return std::span<const uint8_t>(request, static_cast<size_t>(request_length)); }, into.bytes, into.capacity,
      timeout_ms);
  OPENSSL_cleanse(request, static_cast<size_t>(request_length));  // it may carry a key record
  return core::judge(kJudge, r, into, [](const uint8_t* bytes, size_t count) {
    return check_reply(bytes, static_cast<int32_t>(count));
  });
}

Status write_command_im(uint32_t channel, uint32_t address, const uint8_t* payload, int32_t length, uint8_t* reply,
                        int32_t* reply_length, uint32_t timeout_ms) {
  if (length > kMaxTunnelledPayload) return Status::DataTooLong;
  // The DLM write reuses the caller's length for its own reply; the capacity of the RF-SIM
  // reply is what the caller gave.
  const auto capacity = static_cast<int32_t>(core::capacity_or_default(*reply_length, kDefaultCapacity));
  if (const Status s = core::clear(channel); !ok(s)) return s;
  core::sleep_ms(kPassThroughPauseMs);
  uint8_t frame[kWorkBuffer] = {};
  const int32_t frame_length = build_frame(frame, payload, length);
  Status s = dlm::write_command(channel, address, kPassThrough, frame, frame_length, reply, reply_length, timeout_ms);
  if (!ok(s)) return s;
  if (timeout_ms > 0) core::sleep_ms(timeout_ms);  // the card's time to answer the reader
  std::memset(reply, 0, static_cast<size_t>(std::min(4, capacity + 1)));
  uint8_t answer[dlm::kMaxData] = {};
  int32_t count = 0;
  s = dlm::read_command_ex(channel, address, kPassThrough, answer, &count,
                           std::max(timeout_ms, core::kLeastReadTimeoutMs));
  // An answer longer than the caller's buffer is cut there; its checksum then fails.
  const int32_t kept = std::min(count, capacity);
  std::memcpy(reply, answer, static_cast<size_t>(kept));
  *reply_length = kept;
  if (!ok(s)) return s;
  return check_reply(reply, kept);
}

}  // namespace qelta::dlm::rfsim
