// ksQVPolling: one typed TKB polling command, its event records turned into 72-byte texts.
#include "core/c_args.h"
#include "core/trace.h"
#include "qelta.h"
#include "qv/frame.h"
#include "tkb/transaction.h"

namespace {

using namespace qelta;

// After the 13 bytes that come before the records when the count is at byte 12, a full reply has
// room for 56 value records of 18 bytes.
constexpr int32_t kPollCapacity = 1024;

}  // namespace

extern "C" QELTA_API int32_t QELTA_CALL ksQVPolling(int32_t channel, int32_t address, int32_t command, char* records,
                                                    int32_t* count, int32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(records, count)) return QELTA_ERR_MISSING_OUTPUT;
  uint8_t reply[kPollCapacity + 1] = {};
  int32_t length = kPollCapacity;
  const core::TraceFamily family(QELTA_FAMILY_QV);  // the TKB poll, QV records
  const core::Status s =
      tkb::typed_polling_command(core::channel_arg(channel), core::unsigned_arg(address), core::unsigned_arg(command),
                                 reply, &length, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  *count = qv::decode_poll_records(reply, length, records);
  return *count == 0 ? QELTA_ERR_NO_RECORDS : QELTA_OK;
}
