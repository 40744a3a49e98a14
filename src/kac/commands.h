// What the KAC configuration, card and biometric commands share: one exchange into a reply
// buffer of its own, and the memory writes that cards use for visitor slots and the card count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/status.h"
#include "kac/frame.h"
#include "kac/transaction.h"

namespace qelta::kac {

enum class Via { Read, Write, ReadWrite, ReadWriteLong };

// A reply buffer with room for `Size` bytes (and the byte the channel read adds).
template <size_t Size = kReplyBufferSize>
struct ReplyBuffer {
  uint8_t bytes[Size + 1] = {};
  int32_t length = 0;  // in: capacity (below 1: 276); out: the bytes received
  std::span<const uint8_t> data() const { return reply_data(bytes, static_cast<size_t>(length)); }
};

// Runs one transaction. `capacity` is the reply capacity asked for (0: the default 276); the
// buffer must hold it.
template <size_t Size>
core::Status run(Via via, uint32_t address, uint8_t command, std::span<const uint8_t> data,
                 ReplyBuffer<Size>& reply, int32_t capacity, uint32_t channel,
                 uint32_t timeout_ms) {
  static_assert(Size >= kReplyCapacity);
  reply.length = capacity;
  const auto a = static_cast<uint8_t>(address);
  switch (via) {
    case Via::Read:
      return read_command(a, command, reply.bytes, reply.length, channel, timeout_ms);
    case Via::Write:
      return write_command(a, command, data, reply.bytes, reply.length, channel, timeout_ms);
    case Via::ReadWrite:
      return rw_command(a, command, data, reply.bytes, reply.length, channel, timeout_ms);
    case Via::ReadWriteLong:
      return rw_long_command(a, command, data, reply.bytes, reply.length, channel, timeout_ms);
  }
  return core::Status::Ok;
}

// The controller's memories: command pairs (read, write) and address widths.
enum class Memory { Eeprom, Ram, Flash };
constexpr int32_t kMemoryCountLimit = 256;

// Writes `count` bytes (1..256) at `memory_address`. Limit below 1, DataTooLong above 256.
core::Status set_memory(Memory memory, uint32_t address, uint32_t memory_address,
                        const uint8_t* bytes, int32_t count, uint32_t channel, uint32_t timeout_ms);

}  // namespace qelta::kac
