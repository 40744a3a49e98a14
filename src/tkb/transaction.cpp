#include "tkb/transaction.h"

#include <cstring>

#include "core/c_args.h"
#include "core/exchange.h"
#include "tkb_frame/transaction.h"

namespace qelta::tkb {
namespace {

using core::Status;
using namespace tkb_frame;

constexpr int32_t kRestartCapacity = 30;

// The TKB exchanges, one row each. The commands and the restart re-read up to 5 times, 100 ms
// apart, until the CRC closes; the C-named poll up to 10 times, 50 ms apart; the bare read makes
// one read; the typed poll is the two-read collection of the QV controllers.
constexpr core::ExchangePolicy kCommandReads{.rereads = 5, .reread_pause_ms = 100, .missing = missing_until_crc};
constexpr TransactionRow kSet{kCommandReads, {}};
constexpr TransactionRow kRestart{kCommandReads, {}};
constexpr TransactionRow kPoll{{.rereads = 10, .reread_pause_ms = 50, .missing = missing_until_crc},
                               {.zero_status_first = true}};
constexpr TransactionRow kRead{{.rereads = 0, .missing = missing_until_crc}, {.crc_must_close = false}};
constexpr TransactionRow kTypedPoll{
    kTwoReads,
    {.crc_must_close = false, .zero_status_first = true, .too_short = Status::NoData, .column = StatusColumn::Typed}};

Status poll(const TransactionRow& row, uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply,
            int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(reply, reply_length)) return Status::MissingOutput;
  uint8_t request[kPollRequestSize];
  const int32_t size = build_poll_request(request, address, command);
  return transact(channel, row, {request, static_cast<size_t>(size)},
                  core::caller_reply(reply, *reply_length, kDefaultReplyCapacity), error_value, timeout_ms);
}

}  // namespace

Status set(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data, int32_t data_length,
           uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  if (data_length > kMaxData || !core::data_present(data, data_length)) return Status::DataTooLong;
  if (!core::outputs_present(reply, reply_length)) return Status::MissingOutput;
  RequestArea request(data_length);
  const int32_t size =
      build_request(request.data(), address, kSetKind, command, data, data_length > 0 ? data_length : 0);
  return transact(channel, kSet, {request.data(), static_cast<size_t>(size)},
                  core::caller_reply(reply, *reply_length, kDefaultReplyCapacity), error_value, timeout_ms);
}

Status polling_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply, int32_t* reply_length,
                       int32_t* error_value, uint32_t timeout_ms) {
  return poll(kPoll, channel, address, command, reply, reply_length, error_value, timeout_ms);
}

// Sends the same request as polling_command; only the row, and so the reading and status rules,
// differs.
Status typed_polling_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply,
                             int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  return poll(kTypedPoll, channel, address, command, reply, reply_length, error_value, timeout_ms);
}

Status read(uint32_t channel, uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(reply, reply_length)) return Status::MissingOutput;
  std::memset(reply, 0, 4);
  return transact(channel, kRead, {}, core::caller_reply(reply, *reply_length, kDefaultReplyCapacity), error_value,
                  timeout_ms);
}

Status restart(uint32_t channel, uint32_t address, uint32_t timeout_ms) {
  uint8_t request[kPollRequestSize];
  const int32_t size = build_restart_request(request, address);
  uint8_t reply[kRestartCapacity + 1] = {};
  return transact(channel, kRestart, {request, static_cast<size_t>(size)}, {reply, kRestartCapacity}, nullptr,
                  timeout_ms);
}

}  // namespace qelta::tkb
