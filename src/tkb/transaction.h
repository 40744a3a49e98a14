// The TKB exchanges: clear the channel, pause 10 ms, write one request, pause, read the reply,
// re-read until the frame closes, validate it and map the controller's status byte.
//
// Common to all of them:
// - `reply_length` is in/out: the reply capacity on entry (below 1 selects 65600), the bytes
//   received on return (when each function says). `reply` must hold capacity + 1 bytes.
// - `error_value` receives the controller's 16-bit error value (reply bytes 10..11) only when
//   the status byte is 0x01; it may be null.
// - Read time-outs below 10 ms are raised to 10 and apply to every read of the exchange.
// - A nonzero result of the clear, the write or the first read ends the exchange and is
//   returned unchanged (a platform error of the clear comes back as its own number).
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::tkb {

// ksTKBSet: any command with data (request kind 0x02). More than 65540 data bytes: 1009 with
// nothing sent. After the first read (100 ms after the write) up to 5 further reads, 100 ms
// apart, fill the rest of the capacity until the CRC closes. Then: CRC still open 1006 (the
// length is left alone); the length is stored; fewer than 13 bytes 1103; no end byte 1005;
// then the status byte (00 -> 0, 01 -> 1001, 02 -> 1106, 03 -> 1007, 04 -> 1008, other 0).
core::Status set(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data, int32_t data_length,
                 uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

// The C-named ksTKBPollingCommand: the 13-byte poll request (kind 0x10), then as set() but with
// up to 10 further reads, 50 ms apart. Once the CRC closes and the length is stored, a status
// byte 0x00 succeeds before the length and end-byte checks.
core::Status polling_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply,
                             int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

// The typed ksTKBPollingCommand (also the poll of the QV controllers): the 13-byte poll
// request, then the two-read collection of tkb_frame/transaction.h (200 ms, one read whose count is
// stored as the length, and when that does not end with 0x03 one more read after 300 ms into the
// rest of the capacity; a failed second read returns its code). No CRC check; a first byte
// other than 0x19 1003. Status byte
// 0x00 -> 0; fewer than 13 bytes 1003; no end byte 1005; then the typed status column
// (02 -> 1006, otherwise as set()).
core::Status typed_polling_command(uint32_t channel, uint32_t address, uint32_t command, uint8_t* reply,
                                   int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

// ksTKBRead: sends nothing. Zeroes the first 4 bytes of `reply` (so it must hold at least 4),
// makes one read, stores the count; a first byte other than 0x19 or fewer than 13 bytes 1103; no end byte 1005; then
// the status byte as set(). No CRC check.
core::Status read(uint32_t channel, uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

// ksTKBRestart: the 13-byte restart frame to the low 8 bits of `address`, a 100 ms pause, a
// read of at most 30 bytes and set()'s completion loop within those 30. CRC open 1006, fewer
// than 13 bytes 1103, no end byte 1005, then the status byte as set().
core::Status restart(uint32_t channel, uint32_t address, uint32_t timeout_ms);

}  // namespace qelta::tkb
