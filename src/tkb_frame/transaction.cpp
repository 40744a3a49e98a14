#include "tkb_frame/transaction.h"

#include "core/trace.h"

namespace qelta::tkb_frame {

using core::Status;

size_t missing_until_end_byte(const uint8_t* reply, size_t count, size_t capacity) {
  return ends_frame(reply, static_cast<int32_t>(count)) ? 0 : capacity - count;
}

Status transact(uint32_t channel, const TransactionRow& row, std::span<const uint8_t> request, const core::Reply& reply,
                int32_t* error_value, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_TKB);
  const core::Received r =
      request.empty() ? core::collect(channel, row.policy, reply.bytes, reply.capacity, timeout_ms)
                      : core::exchange(
                            channel, row.policy, [&] { return request; }, reply.bytes, reply.capacity, timeout_ms);
  const ReplyCheck& check = row.check;
  const core::Judge judging{.closes = check.crc_must_close ? crc_closes : nullptr};
  return core::judge(judging, r, reply, [&](const uint8_t* bytes, size_t n) {
    const auto count = static_cast<int32_t>(n);
    // Bytes that do not open with the start byte are no frame (line noise ahead of a reply would
    // otherwise be read as its status and data): the row's code for a reply without a frame.
    if (count > 0 && bytes[0] != kStartByte) return check.too_short;
    // A controller with nothing to report may answer a short frame with status 0x00.
    if (check.zero_status_first && count > kReplyStatusOffset && bytes[kReplyStatusOffset] == 0x00) return Status::Ok;
    if (count < kMinReply) return check.too_short;
    if (!ends_frame(bytes, count)) return Status::EndByte;
    const Status s = map_status(bytes[kReplyStatusOffset], check.column);
    if (s == Status::DeviceError && error_value != nullptr) *error_value = tkb_frame::error_value(bytes, count);
    return s;
  });
}

RequestArea::RequestArea(int32_t data_length) {
  const int32_t size = kFrameOverhead + (data_length > 0 ? data_length : 0);
  if (size > kOnStack) large_.resize(static_cast<size_t>(size));
}

}  // namespace qelta::tkb_frame
