#include "dlm/transaction.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/c_args.h"
#include "core/exchange.h"
#include "core/trace.h"
#include "dlm/frame.h"

namespace qelta::dlm {
namespace {

using core::Status;

// The three ways a DLM reader is waited for. Commands and polls re-read until the CRC closes;
// a restart answers in reads of at most 30 bytes.
constexpr core::MissingBytes missing = core::until_closed<reply_closes>;
constexpr core::ExchangePolicy kCommandPolicy{
    .rereads = 5, .reread_pause_ms = 100, .failed_reread_bytes_count = true, .missing = missing};
constexpr core::ExchangePolicy kPollPolicy{
    .rereads = 10, .reread_pause_ms = 50, .failed_reread_bytes_count = true, .missing = missing};
constexpr core::ExchangePolicy kRestartPolicy{
    .write_pause_ms = 200, .failed_reread_bytes_count = true, .read_chunk = 30, .missing = missing};

// Every DLM reply: its CRC must close before the length is reported, then the reader's checks.
constexpr core::Judge kJudge{.closes = reply_closes};

// Clear, write, read and re-read until the CRC closes, then the reply judged. A request may carry
// a deciphered block (the reader's RF-SIM parameters): none of it stays behind on the stack.
Status transact(uint32_t channel, uint8_t* request, int32_t request_length, const core::Reply& reply,
                uint32_t timeout_ms, const core::ExchangePolicy& policy) {
  const auto size = static_cast<size_t>(request_length);
  const core::TraceFamily family(QELTA_FAMILY_DLM);
  const core::Received r = core::exchange(
      channel, policy, [&] { return std::span<const uint8_t>(request, size); }, reply.bytes, reply.capacity,
      timeout_ms);
  OPENSSL_cleanse(request, size);
  return core::judge(kJudge, r, reply, [](const uint8_t* bytes, size_t count) {
    return check_reply(bytes, static_cast<int32_t>(count));
  });
}

Status transact(uint32_t channel, uint32_t address, Kind kind, uint32_t command, const uint8_t* data,
                int32_t data_length, uint8_t* reply, int32_t* reply_length, int32_t default_capacity,
                uint32_t timeout_ms, const core::ExchangePolicy& policy) {
  if (!core::outputs_present(reply, reply_length)) return Status::MissingOutput;
  if (!core::data_present(data, data_length)) return Status::DataTooLong;
  uint8_t request[kMaxRequest];
  const int32_t request_length = build_request(request, address, kind, command, data, data_length);
  if (request_length == 0) return Status::DataTooLong;
  return transact(channel, request, request_length, core::caller_reply(reply, *reply_length, default_capacity),
                  timeout_ms, policy);
}

}  // namespace

Status read_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply, int32_t* reply_length,
                    uint32_t timeout_ms) {
  return transact(channel, address, Kind::Read, command, nullptr, 0, reply, reply_length, kDefaultCapacity, timeout_ms,
                  kCommandPolicy);
}

Status write_command(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data, int32_t data_length,
                     uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  return transact(channel, address, Kind::Write, command, data, data_length, reply, reply_length, kDefaultCapacity,
                  timeout_ms, kCommandPolicy);
}

Status polling_command(uint32_t channel, uint32_t address, uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  return transact(channel, address, Kind::Poll, 0x00, nullptr, 0, reply, reply_length, kPollCapacity, timeout_ms,
                  kPollPolicy);
}

Status read_command_ex(uint32_t channel, uint32_t address, uint32_t command, uint8_t* out, int32_t* out_length,
                       uint32_t timeout_ms) {
  if (!core::outputs_present(out, out_length)) return Status::MissingOutput;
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
  return transact(channel, request, request_length, {reply, kWorkBuffer - 1}, timeout_ms, kRestartPolicy);
}

}  // namespace qelta::dlm
