// What the KAC-frame variants share: the poll they all run and the memory read of the KAC67
// controllers. The commands themselves are kac::Command rows over the KAC transactions.
#pragma once

#include <cstdint>
#include <span>

#include "core/status.h"
#include "kac/commands.h"

namespace qelta::variants {

// Polls once in polling mode 0 (a poll request of frame type 0x10) into `reply` with the
// default capacity, through kacPollingCommand. The polling result as it comes; NoRecords when
// the payload length (reply byte 9) is below 8.
int32_t poll(int32_t address, int32_t command, int32_t channel, uint32_t timeout_ms, kac::ReplyBuffer<>& reply);

// A KAC67 memory read: write command 0x29 with the area, the count (64 or less, else 0) and the
// 16-bit address, low byte first; the controller answers the count and the bytes. `capacity` as
// the transactions take it. NoRecords (1010) when the answered count is not `count`, NoData
// (1003) when the reply does not hold the bytes; `bytes` then points into `reply`.
struct MemoryPlace {
  uint8_t area;
  uint16_t address;
  int32_t count;
};
core::Status read_kac67_memory(uint32_t address, const MemoryPlace& place, int32_t capacity, kac::ReplyBuffer<>& reply,
                               uint32_t channel, uint32_t timeout_ms, std::span<const uint8_t>& bytes);

}  // namespace qelta::variants
