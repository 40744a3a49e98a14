// Dump mode of the KAC controllers: the dump frame (its own frame type, a 16-bit address, no
// command byte of its own) and how a block is taken from a dump reply. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/status.h"

namespace qelta::kac {

constexpr size_t kDumpRequestCapacity = 276;
constexpr size_t kDumpDataLimit = kDumpRequestCapacity - 14;  // 262 bytes in the long form
constexpr int32_t kDumpReplyCapacity = 1024;
constexpr uint8_t kDumpFrameType = 0x14;

// The request frame around `data`; returns its size, or 0 when the data exceed kDumpDataLimit.
size_t build_dump_request(uint32_t address, const uint8_t* data, size_t length, uint8_t out[kDumpRequestCapacity]);

// The block bytes of a validated dump reply of `n` bytes. The reply's form decides where they
// stand: a short reply (byte 9 = L, not 0) holds L - 3 of them from offset 13, a long one
// (byte 9 = 0) everything from offset 15 up to the CRC. Never reaches into the CRC.
struct DumpBlock {
  size_t offset;
  size_t count;
};
DumpBlock dump_block(const uint8_t* reply, size_t n);

// A block of fewer bytes ends the dump and is not stored.
constexpr size_t kDumpLeastBlock = 6;

}  // namespace qelta::kac
