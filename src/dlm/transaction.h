// The DLM exchanges: clear the channel, pause 10 ms, write one request, pause, read the reply,
// re-read until its CRC closes, validate it and map the reader's status byte.
//
// Common to all of them:
// - `reply_length` is in/out: the capacity on entry (below 1 selects 276, or 256 for the poll),
//   the bytes received on return once the CRC has closed. `reply` must hold capacity + 1 bytes.
// - Read time-outs below 10 ms are raised to 10 and apply to every read of the exchange.
// - A nonzero result of the clear, the write or the first read ends the exchange and is
//   returned unchanged; an error of a later re-read only ends the re-reads.
// - After the re-reads: CRC still open 1006 (the length is left alone); the length is stored;
//   fewer than 11 bytes 1003; no end-of-text byte before the CRC 1005; then the status byte.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::dlm {

constexpr int32_t kDefaultCapacity = 276;
constexpr int32_t kPollCapacity = 256;
constexpr int32_t kWorkBuffer = 280;         // the library's own reply buffers
constexpr int32_t kWriteReplyCapacity = 30;  // what a reader command's write needs back

// A read request (kind 00) for `command`; it carries no data. Up to 5 re-reads, 100 ms apart.
core::Status read_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply, int32_t* reply_length,
                          uint32_t timeout_ms);

// A write request (kind 01) with `data_length` bytes of `data` (none when 0 or below); more
// than 254 bytes: 1009 with nothing sent. Re-reads as read_command.
core::Status write_command(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data,
                           int32_t data_length, uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);

// A poll request (kind 10, command 00). Up to 10 re-reads, 50 ms apart.
core::Status polling_command(uint32_t channel, uint32_t address, uint8_t* reply, int32_t* reply_length,
                             uint32_t timeout_ms);

// read_command into a work buffer of its own with the default capacity; `out` (254 bytes)
// receives the L - 1 data bytes from reply offset 10 and `out_length` their count. The length
// is set to 0 and the first four bytes of `out` cleared first, and stay so on failure. A length
// byte of 0, or one claiming more data than the reply holds, gives 1003.
core::Status read_command_ex(uint32_t channel, uint32_t address, uint32_t command, uint8_t* out, int32_t* out_length,
                             uint32_t timeout_ms);

// A restart request (kind 11): a 200 ms pause after the write, then reads of at most 30 bytes
// each, up to 5 re-reads 100 ms apart; the reply is checked and dropped.
core::Status restart(uint32_t channel, uint32_t address, uint32_t timeout_ms);

}  // namespace qelta::dlm
