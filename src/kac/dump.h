// Dump mode of the KAC controllers: the dump frame (its own frame type, a 16-bit address, no
// command byte of its own) and how a block is taken from a dump reply. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/status.h"

namespace qelta::kac {

constexpr size_t kDumpRequestCapacity = 276;
constexpr size_t kDumpDataLimit = kDumpRequestCapacity - 14;  // 262 bytes in the long form
constexpr int32_t kDumpReplyCapacity = 1024;
constexpr uint8_t kDumpFrameType = 0x14;

// The request frame around `data`; returns its size, or 0 when the data exceed kDumpDataLimit.
size_t build_dump_request(uint32_t address, const uint8_t* data, size_t length,
                          uint8_t out[kDumpRequestCapacity]);

// The block bytes of a validated dump reply of `n` bytes. The reply's form decides where they
// stand: a short reply (byte 9 = L, not 0) holds L - 3 of them from offset 13, a long one
// (byte 9 = 0) everything from offset 15 up to the CRC. Never reaches into the CRC.
struct DumpBlock {
  size_t offset;
  size_t count;
};
DumpBlock dump_block(const uint8_t* reply, size_t n);

// One exchange of a finished request: clear, pause 10 ms, write, pause 100 ms, read up to
// `capacity` bytes (`reply` holds capacity + 1), re-read at most 5 times, 100 ms apart, with
// `reread_timeout_ms` (the first read's time-out when not given) until the CRC closes, then
// validate with `end_byte`. `length` is set unless the CRC never closed. Dump frames use it, and
// requests too large for the read/write transaction's work buffer.
core::Status exchange_frame(uint32_t channel, std::span<const uint8_t> request, uint8_t* reply,
                            int32_t capacity, int32_t& length, uint32_t timeout_ms,
                            std::optional<uint32_t> reread_timeout_ms, uint8_t end_byte);

// A block of fewer bytes ends the dump and is not stored.
constexpr size_t kDumpLeastBlock = 6;

}  // namespace qelta::kac
