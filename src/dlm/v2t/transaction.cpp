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

  const int32_t capacity = *reply_length < 1 ? kDefaultCapacity : *reply_length;
  const core::Received r = core::exchange(
      channel, kPolicy, [&] { return std::span<const uint8_t>(request, length); }, reply, static_cast<size_t>(capacity),
      timeout_ms);
  if (!ok(r.status)) return r.status;
  *reply_length = static_cast<int32_t>(r.count);
  if (r.count < static_cast<size_t>(kMinReply)) return Status::NoData;
  if (!decipher_reply(*cipher, reply, r.count)) return Status::SessionKey;
  return reply_result(reply);
}

}  // namespace qelta::dlm::v2t
