// WVK units: event logs polled over the KAC frame.
#include "core/c_args.h"
#include "core/trace.h"
#include "kac/variants/commands.h"
#include "kac/variants/records.h"

using namespace qelta;

extern "C" {

QELTA_API int32_t QELTA_CALL wvkPolling(int32_t address, int32_t command, WvkPollRecord* records, int32_t* record_count,
                                        int32_t channel, uint32_t timeout_ms, int32_t digit_mode, int32_t* extra) {
  const core::TraceFamily family(QELTA_FAMILY_WVK);
  if (!core::outputs_present(records, record_count, extra)) return QELTA_ERR_MISSING_OUTPUT;
  try {
    *extra = 0;
    kac::ReplyBuffer<> reply;
    const int32_t polled = variants::poll(address, command, channel, timeout_ms, reply);
    if (polled != QELTA_OK) return polled;
    *record_count = static_cast<int32_t>(
        variants::decode_wvk_poll(reply.bytes, static_cast<size_t>(reply.length), digit_mode, records));
    return QELTA_OK;
  } catch (...) {
    return QELTA_ERR_DECODE_FAULT;
  }
}

}  // extern "C"
