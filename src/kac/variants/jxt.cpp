// JXT units: inputs and outputs, power readings, a relay and a card list over the KAC frame.
// Their exports take the channel first and the unit address second.
#include <cstring>

#include "core/c_args.h"
#include "core/trace.h"
#include "kac/variants/commands.h"
#include "kac/variants/records.h"

namespace qelta::variants {
namespace {

using kac::Command;
using kac::Via;

// Every answer is read with the default capacity.
namespace cmd {
constexpr Command kSetRelay{0x02, Via::Write};
constexpr Command kReadIo{0x04, Via::Read, 0, 2};  // the two state bytes
constexpr Command kAddCard{0x05, Via::Write};
constexpr Command kReadParameter{0x12, Via::Read};         // the whole payload
constexpr Command kReadPower{0x15, Via::Read, 0, 1 + 10};  // state byte, power block
}  // namespace cmd

constexpr size_t kPowerBlockSize = 10;
constexpr size_t kZeroedOut = 4;

}  // namespace
}  // namespace qelta::variants

using namespace qelta;
using core::channel_arg;
using core::code;
using core::low8;
using core::unsigned_arg;
namespace cmd = variants::cmd;

extern "C" {

QELTA_API int32_t QELTA_CALL ksJXTReadIO(int32_t channel, int32_t address, uint8_t* first, uint8_t* second, int32_t,
                                         uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_JXT);
  if (!core::outputs_present(first, second)) return QELTA_ERR_MISSING_OUTPUT;
  kac::ReplyBuffer<> reply;
  const core::Status s = kac::read_fields(cmd::kReadIo, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return code(s);
  *first = reply.data()[0];
  *second = reply.data()[1];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksJXTReadParamenter(int32_t channel, int32_t address, uint8_t* out, int32_t* out_length,
                                                 int32_t, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_JXT);
  if (!core::outputs_present(out, out_length)) return QELTA_ERR_MISSING_OUTPUT;
  kac::ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(cmd::kReadParameter, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return code(s);
  const auto payload = variants::reply_payload(reply.bytes, static_cast<size_t>(reply.length));
  std::memset(out, 0, variants::kZeroedOut);
  if (!payload.empty()) std::memcpy(out, payload.data(), payload.size());
  *out_length = static_cast<int32_t>(payload.size());
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksJXTReadPower(int32_t channel, int32_t address, uint8_t* state, uint8_t* power, int32_t,
                                            uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_JXT);
  if (!core::outputs_present(state, power)) return QELTA_ERR_MISSING_OUTPUT;
  kac::ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(cmd::kReadPower, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return code(s);
  *state = reply.data()[0];
  std::memcpy(power, reply.data().data() + 1, variants::kPowerBlockSize);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksJXTSetRelay(int32_t channel, int32_t address, int32_t relay, int32_t action,
                                           uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_JXT);
  const uint8_t data[] = {low8(relay), low8(action)};
  return code(kac::run_for_status(cmd::kSetRelay, unsigned_arg(address), data, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksJXTAddCard(int32_t channel, int32_t address, const uint8_t* card, int32_t card_length,
                                          int32_t kind, int32_t validity_switch, int32_t year, int32_t month,
                                          int32_t day, int32_t hour, int32_t minute, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_JXT);
  if (card_length > variants::kJxtCardLimit) return QELTA_ERR_LIMIT;
  const size_t n = card_length < 1 ? 0 : static_cast<size_t>(card_length);
  if (!core::data_present(card, card_length)) return QELTA_ERR_DATA_TOO_LONG;  // missing data
  uint8_t record[variants::kJxtCardRecordSize];
  variants::build_jxt_card_record(card, n, low8(kind), validity_switch == 1, {year, month, day, hour, minute}, record);
  return code(kac::run_for_status(cmd::kAddCard, unsigned_arg(address), record, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksJXTPolling(int32_t channel, int32_t address, int32_t command, JxtPollRecord* records,
                                          int32_t* record_count, int32_t, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_JXT);
  if (!core::outputs_present(records, record_count)) return QELTA_ERR_MISSING_OUTPUT;
  try {
    kac::ReplyBuffer<> reply;
    const int32_t polled = variants::poll(address, command, channel, timeout_ms, reply);
    if (polled != QELTA_OK) return polled;
    *record_count =
        static_cast<int32_t>(variants::decode_jxt_poll(reply.bytes, static_cast<size_t>(reply.length), records));
    return QELTA_OK;
  } catch (...) {
    return QELTA_ERR_DECODE_FAULT;
  }
}

}  // extern "C"
