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
  core::Reply view() { return reply_of(bytes, length); }  // the capacity `length` asks for
};

// Runs one transaction. `capacity` is the reply capacity asked for (0: the default 276); the
// buffer must hold it.
template <size_t Size>
core::Status run(Via via, uint32_t address, uint8_t command, std::span<const uint8_t> data, ReplyBuffer<Size>& reply,
                 int32_t capacity, uint32_t channel, uint32_t timeout_ms) {
  static_assert(Size >= kReplyCapacity);
  reply.length = capacity;
  const auto a = static_cast<uint8_t>(address);
  switch (via) {
    case Via::Read:
      return read_command(channel, a, command, reply.view(), timeout_ms);
    case Via::Write:
      return write_command(channel, a, command, data, reply.view(), timeout_ms);
    case Via::ReadWrite:
      return rw_command(channel, a, command, data, reply.view(), timeout_ms);
    case Via::ReadWriteLong:
      return rw_long_command(channel, a, command, data, reply.view(), timeout_ms);
  }
  return core::Status::Ok;
}

// A KAC command as its exports send it: the code, the transaction it travels in, the reply
// capacity asked for and how many reply data bytes (after the command echo) its reader takes.
// The capacities are the size of the controller's answer with room to spare (a status-only
// answer is 13 bytes, hence 30; the clock answer 21, hence 40), and the default 276 (0) wherever
// the answer's length varies or is long.
struct Command {
  uint8_t code;
  Via via;
  int32_t capacity = 0;     // 0: the default 276
  size_t reply_fields = 0;  // reply data bytes the reader unpacks; fewer is 1003
};

template <size_t Size>
core::Status run(const Command& command, uint32_t address, std::span<const uint8_t> data, ReplyBuffer<Size>& reply,
                 uint32_t channel, uint32_t timeout_ms) {
  return run(command.via, address, command.code, data, reply, command.capacity, channel, timeout_ms);
}

// Runs `command` with `data` and checks that the reply data hold the fields its reader unpacks
// (NoData, 1003, when they do not).
inline core::Status run_for_fields(const Command& command, uint32_t address, std::span<const uint8_t> data,
                                   ReplyBuffer<>& reply, uint32_t channel, uint32_t timeout_ms) {
  const core::Status s = run(command, address, data, reply, channel, timeout_ms);
  if (!core::ok(s)) return s;
  return reply.data().size() < command.reply_fields ? core::Status::NoData : core::Status::Ok;
}
// Runs `command` whose reply carries nothing the caller wants: the status only.
inline core::Status run_for_status(const Command& command, uint32_t address, std::span<const uint8_t> data,
                                   uint32_t channel, uint32_t timeout_ms) {
  ReplyBuffer<> reply;
  return run(command, address, data, reply, channel, timeout_ms);
}

// The clock of the KAC controllers and their variants: 7 BCD bytes read by `read` (into the
// texts of clock_texts) and written by `write` (from the texts, see core::clock_from_texts).
core::Status get_clock(const Command& read, uint32_t address, char* date_text, char* time_text, uint32_t channel,
                       uint32_t timeout_ms);
core::Status set_clock(const Command& write, uint32_t address, const char* date_text, const char* time_text,
                       uint32_t channel, uint32_t timeout_ms);

// The same for a read, which sends no data.
inline core::Status read_fields(const Command& command, uint32_t address, ReplyBuffer<>& reply, uint32_t channel,
                                uint32_t timeout_ms) {
  return run_for_fields(command, address, {}, reply, channel, timeout_ms);
}

// The controller's memories: command pairs (read, write) and address widths.
enum class Memory { Eeprom, Ram, Flash };
constexpr int32_t kMemoryCountLimit = 256;

// Writes `count` bytes (1..256) at `memory_address`. Limit below 1, DataTooLong above 256.
core::Status set_memory(Memory memory, uint32_t address, uint32_t memory_address, const uint8_t* bytes, int32_t count,
                        uint32_t channel, uint32_t timeout_ms);

}  // namespace qelta::kac
