// Card polling: one card operation chosen by the mode and, when the card answered, one poll
// record with what it carries, laid out as the DLM reader's records are.
#include <algorithm>
#include <cstdio>

#include "core/c_args.h"
#include "core/clock.h"
#include "dlm/frame.h"
#include "dlm/rfsim/card.h"
#include "dlm/rfsim/frame.h"
#include "dlm/rfsim/keys.h"
#include "qelta.h"
#include "qelta/codecs.h"

namespace qelta::dlm::rfsim {
namespace {

using core::Status;

constexpr uint16_t kPollWait = 500;
constexpr int32_t kMinPollPayload = 8;
constexpr int32_t kHighestDlmMode = 6;

Status activate(const CardCall& call) { return connect_card(call, kPollWait); }
Status read_with_transport_key(const CardCall& call) {
  Key key;
  fixed_key(FixedKey::Transport, key);
  return read_card_secured(call, key.bytes);
}

// What each mode runs and where the card data lie in the last reply.
struct Mode {
  int32_t mode;
  Status (*run)(const CardCall&);
  int32_t offset;
  int32_t size;
  bool number = false;  // a signed 32-bit little-endian number, shown as "%010d"
};
constexpr Mode kModes[] = {
    {7, activate, 6, 4, true},     {8, read_card, 25, 8},   {9, read_with_transport_key, 25, 8},
    {10, read_card_second, 5, 10}, {11, read_card, 29, 20}, {12, read_with_transport_key, 29, 20},
};

Status poll_card(uint32_t channel, uint32_t address, DlmPollRecord* records, int32_t* count, int32_t mode,
                 uint32_t timeout_ms) {
  uint8_t reply[kWorkBuffer] = {};
  int32_t length = 0;
  const Mode* m =
      std::find_if(std::begin(kModes), std::end(kModes), [mode](const Mode& each) { return each.mode == mode; });
  if (m != std::end(kModes)) {
    const Status s = m->run(CardCall{channel, reply, &length, timeout_ms});
    if (!ok(s)) return s;
  }
  if (reply[kReplyResultOffset] != 0x00 || reply[kReplyLengthOffset] < kMinPollPayload)
    return Status::NoRecords;  // also every mode without an operation: nothing was read

  // Only bytes the card sent count; a field the reply does not reach stays zero.
  const int32_t available = std::max(0, length - kReplyTrailer - m->offset);
  PollEntry entry;
  entry.card = reply + m->offset;
  entry.card_length = std::min(m->size, available);
  char text[dlm::kCardDataLimit] = {};
  if (m->number) {
    const auto value = static_cast<int32_t>(core::get_le32(reply + m->offset));
    entry.card_length = std::snprintf(text, sizeof text, "%010d", value);
    entry.card = reinterpret_cast<const uint8_t*>(text);
  }
  fill_poll_record(entry, address, core::local_time(), records[0]);
  *count = 1;
  return Status::Ok;
}

}  // namespace
}  // namespace qelta::dlm::rfsim

using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::low8;

extern "C" {

QELTA_API int32_t QELTA_CALL dlmRFSIMPolling(int32_t channel, int32_t address, int32_t /*reserved*/,
                                             DlmPollRecord* records, int32_t* count, int32_t mode,
                                             uint32_t timeout_ms) {
  if (!qelta::core::outputs_present(records, count)) return code(qelta::core::Status::MissingOutput);
  return code(qelta::dlm::rfsim::poll_card(channel_arg(channel), low8(address), records, count, mode, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmPolling(int32_t channel, int32_t address, int32_t reserved, DlmPollRecord* records,
                                        int32_t* count, int32_t mode, uint32_t timeout_ms) {
  if (mode <= qelta::dlm::rfsim::kHighestDlmMode)
    return dlmPollingDLM(channel, address, reserved, records, count, mode, timeout_ms);
  return dlmRFSIMPolling(channel, address, reserved, records, count, mode, timeout_ms);
}

}  // extern "C"
