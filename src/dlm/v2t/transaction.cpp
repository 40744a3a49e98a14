#include "dlm/v2t/transaction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "core/exchange.h"
#include "core/trace.h"
#include "dlm/v2t/frame.h"
#include "dlm/v2t/session_key.h"

namespace qelta::dlm::v2t {
namespace {

using core::Status;

// The reader's reply has no end mark the host looks for: the reads fill the capacity.
size_t to_capacity(const uint8_t*, size_t count, size_t capacity) { return capacity - count; }

constexpr core::ExchangePolicy kPolicy{
    .clear_pause_ms = 10, .write_pause_ms = 200, .rereads = 3, .reread_pause_ms = 100, .missing = to_capacity};
// The length is reported whatever came; the reply has no CRC the host tests.
constexpr core::Judge kJudge{.count_stored = core::CountStored::Always};

// Deciphers the `count` bytes received, in place. A last block that came only in part is
// completed with zero bytes for the cipher, and only its received part is kept.
bool decipher_reply(const CamelliaEcb& cipher, uint8_t* reply, size_t count) {
  const size_t whole = count / kBlockSize;
  if (!cipher.decipher(reply, reply, whole)) return false;
  const size_t rest = count % kBlockSize;
  if (rest == 0) return true;
  uint8_t block[kBlockSize] = {};
  std::memcpy(block, reply + whole * kBlockSize, rest);
  if (!cipher.decipher(block, block, 1)) return false;
  std::memcpy(reply + whole * kBlockSize, block, rest);
  return true;
}

}  // namespace

Status write_command(uint32_t channel, int32_t selector, uint8_t command, const uint8_t* data, int32_t data_length,
                     uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_V2T);
  // One schedule for the request and its reply, whatever a start on another thread puts in force.
  const std::shared_ptr<const CamelliaEcb> cipher = session_schedule();
  if (cipher == nullptr) return Status::SessionKey;
  uint8_t request[kWorkArea] = {};
  const int32_t plain = build_request(request, command, data, data_length);
  if (plain == 0) return Status::DataTooLong;
  size_t length = static_cast<size_t>(plain);
  if (selector != kPlainSelector) {
    length = padded_length(length);
    if (!cipher->encipher(request, request, length / kBlockSize)) return Status::SessionKey;
  }

  const core::Reply into = core::caller_reply(reply, *reply_length, kDefaultCapacity);
  const core::Received r = core::exchange(
      channel, kPolicy, [&] { return std::span<const uint8_t>(request, length); }, into.bytes, into.capacity,
      timeout_ms);
  // The reply is deciphered in place once its first block is there; the result is in that block.
  auto decipher = [&](const core::Received&, uint8_t* bytes, size_t count) {
    if (count < static_cast<size_t>(kMinReply)) return Status::NoData;
    return decipher_reply(*cipher, bytes, count) ? Status::Ok : Status::SessionKey;
  };
  return core::judge(
      kJudge, r, into, [](const uint8_t* bytes, size_t) { return reply_result(bytes); }, decipher);
}

}  // namespace qelta::dlm::v2t
