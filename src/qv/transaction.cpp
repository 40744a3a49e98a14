#include "qv/transaction.h"

#include "core/c_args.h"
#include "core/exchange.h"
#include "core/trace.h"
#include "tkb_frame/transaction.h"

namespace qelta::qv {
namespace {

using core::Status;
using namespace tkb_frame;

// Every QV command: the two-read collection, no CRC test, the typed status column.
constexpr TransactionRow kSet{kTwoReads,
                              {.crc_must_close = false, .too_short = Status::NoData, .column = StatusColumn::Typed}};

}  // namespace

Status set(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data, int32_t data_length,
           uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_QV);
  if (data_length > kMaxData) return Status::DeviceStatus3;
  if (!core::data_present(data, data_length)) return Status::DataTooLong;
  if (!core::outputs_present(reply, reply_length)) return Status::MissingOutput;
  RequestArea request(data_length);
  const int32_t size =
      build_request(request.data(), address, kSetKind, command, data, data_length > 0 ? data_length : 0);
  return transact(channel, kSet, {request.data(), static_cast<size_t>(size)},
                  core::caller_reply(reply, *reply_length, kDefaultReplyCapacity), error_value, timeout_ms);
}

}  // namespace qelta::qv
