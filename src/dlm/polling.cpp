#include "dlm/polling.h"

#include "core/c_args.h"
#include "core/clock.h"
#include "dlm/frame.h"
#include "dlm/transaction.h"

namespace qelta::dlm {

using core::Status;

Status delete_record(uint32_t channel, uint32_t address, uint8_t command, uint8_t value, uint32_t timeout_ms) {
  uint8_t reply[kWriteReplyCapacity + 1];
  int32_t length = kWriteReplyCapacity;
  return write_command(channel, address, command, &value, 1, reply, &length, timeout_ms);
}

Status poll_records(uint32_t channel, uint32_t address, DlmPollRecord* records, int32_t* count, uint32_t timeout_ms,
                    Acknowledge acknowledge) {
  if (!core::outputs_present(records, count)) return Status::MissingOutput;
  uint8_t reply[kWorkBuffer] = {};
  int32_t length = 0;  // the polling default
  const Status s = polling_command(channel, address, reply, &length, timeout_ms);
  if (!ok(s)) return s;
  if (reply[kReplyLengthOffset] < kPollMinLength) return Status::NoRecords;
  const int32_t claimed = reply[kPollCountOffset];
  const int32_t end = length - kReplyTrailer;  // records stop at the end-of-text byte
  int32_t delivered = 0;
  int32_t pos = kPollRecordsOffset;
  PollEntry entry;
  // The walk stops at a record of unknown type (its length is unknown) or one cut off by the
  // end of the reply, however many records the reader claimed.
  while (delivered < claimed && decode_poll_entry(reply, pos, end, entry)) {
    fill_poll_record(entry, address, core::local_time(), records[delivered]);
    ++delivered;
    pos += entry.length;
    // A record that stays undeleted is reported again by the next poll, so a failed
    // acknowledgement is not an error of this one.
    if (acknowledge == Acknowledge::EachRecord)
      (void)delete_record(channel, address, acknowledgement_for(entry.key), 0x00, kAcknowledgeTimeoutMs);
  }
  *count = delivered;
  return Status::Ok;
}

}  // namespace qelta::dlm

extern "C" {

QELTA_API int32_t QELTA_CALL dlmPollingDLM(int32_t channel, int32_t address, int32_t /*reserved*/,
                                           DlmPollRecord* records, int32_t* count, int32_t /*mode*/,
                                           uint32_t timeout_ms) {
  return qelta::core::code(qelta::dlm::poll_records(qelta::core::channel_arg(channel), qelta::core::low8(address),
                                                    records, count, timeout_ms, qelta::dlm::Acknowledge::EachRecord));
}

QELTA_API int32_t QELTA_CALL qeltaDlmPollRecords(int32_t channel, int32_t address, DlmPollRecord* records,
                                                 int32_t* count, uint32_t timeout_ms) {
  return qelta::core::code(qelta::dlm::poll_records(qelta::core::channel_arg(channel), qelta::core::low8(address),
                                                    records, count, timeout_ms, qelta::dlm::Acknowledge::None));
}

QELTA_API int32_t QELTA_CALL dlmPollingCompress(int32_t channel, int32_t address, int32_t reserved,
                                                DlmPollRecord* records, int32_t* count, uint32_t timeout_ms) {
  return dlmPollingDLM(channel, address, reserved, records, count, 1, timeout_ms);
}

QELTA_API int32_t QELTA_CALL dlmPollingUnCompress(int32_t channel, int32_t address, int32_t reserved,
                                                  DlmPollRecord* records, int32_t* count, uint32_t timeout_ms) {
  return dlmPollingDLM(channel, address, reserved, records, count, 0, timeout_ms);
}

QELTA_API int32_t QELTA_CALL dlmDelOntEvent(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms) {
  return qelta::core::code(qelta::dlm::delete_record(qelta::core::channel_arg(channel), qelta::core::low8(address),
                                                     qelta::dlm::kDeleteEvent, qelta::core::low8(value), timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmDelOneCard(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms) {
  return qelta::core::code(qelta::dlm::delete_record(qelta::core::channel_arg(channel), qelta::core::low8(address),
                                                     qelta::dlm::kDeleteCard, qelta::core::low8(value), timeout_ms));
}

}  // extern "C"
