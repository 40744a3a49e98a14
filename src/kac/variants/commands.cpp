#include "kac/variants/commands.h"

#include "kac/frame.h"
#include "kac/polling.h"

namespace qelta::variants {

int32_t poll(int32_t address, int32_t command, int32_t channel, uint32_t timeout_ms, kac::ReplyBuffer<>& reply) {
  constexpr int32_t kPollRequest = 0;  // a poll request of frame type 0x10
  reply.length = kac::kReplyCapacity;
  const int32_t polled =
      kacPollingCommand(address, command, kPollRequest, reply.bytes, &reply.length, channel, timeout_ms);
  if (polled != QELTA_OK) return polled;
  if (reply.bytes[kac::ReplyLayout::kLength] < kac::kPollPayloadLeast) return QELTA_ERR_NO_RECORDS;
  return QELTA_OK;
}

}  // namespace qelta::variants
