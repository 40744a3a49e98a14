// The KAC transactions: every KAC command travels in one of these exchanges. The command files
// (configuration, cards, biometric users, dumps, the KAC67/JXT/WVK variants) pack their request
// data, call one of these, and unpack the reply at fixed offsets (see frame.h: reply_data).
//
// Common rules of every function here:
// - `reply` (core/exchange.h) must hold capacity + 1 bytes: the channel read stores a 0 after the
//   received bytes. reply_of() makes one from the caller's length (a value below 1 selects
//   kReplyCapacity, 276). Command files use a kReplyBufferSize (280) buffer unless they need a
//   larger capacity.
// - On return the reply's count holds the number of reply bytes received whenever the reply
//   passed its CRC test, also when a later check failed (1103, 1005, a device status code); on
//   every earlier failure it keeps its entry value.
// - Time-outs below 10 ms are raised to 10 (except listen-only polling); the same time-out
//   serves the first read and every re-read.
// - Results: the channel clear / protocol get / write / first read failure unchanged; 1006 the
//   CRC never closed (also for replies of fewer than 3 bytes); 1103 shorter than 13 bytes; 1005
//   wrong end byte; 1001, 1106, 1007, 1008 for device status bytes 0x01..0x04; any other status
//   byte is success.
// - Data that does not fit the transaction's work buffer is refused with 1009 before anything
//   is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/exchange.h"
#include "core/status.h"

namespace qelta::kac {

constexpr int32_t kReplyCapacity = 276;   // default reply capacity
constexpr size_t kReplyBufferSize = 280;  // reply buffer of the command files

// The reply the caller gave: `length` the capacity on entry (below 1: kReplyCapacity), the count
// on return.
inline core::Reply reply_of(uint8_t* bytes, int32_t& length) {
  return core::caller_reply(bytes, length, kReplyCapacity);
}

// Data limits of the work buffers.
constexpr size_t kWriteDataLimit = 2033;  // write (and long read/write): 2048-byte work buffer
constexpr size_t kRwDataLimit = 254;      // read/write: short form only
constexpr size_t kRqfDataLimit = 261;     // RQF: 276-byte work buffer, long form

// Read transaction, frame type 0x00: 13-byte request without data, the stored agent code
// scrambled into the header, start/end bytes from the channel's protocol value. Pauses: 10 ms
// after the clear, 100 ms after the write, 100 ms before each of at most 5 re-reads. The reply
// header (bytes 3..5) is descrambled in place.
core::Status read_command(uint32_t channel, uint8_t address, uint8_t command, const core::Reply& reply,
                          uint32_t timeout_ms);

// Write transaction, frame type 0x01: as the read, with data; the long form is used when the
// command byte plus data exceed 255 bytes. At most kWriteDataLimit data bytes (else 1009).
core::Status write_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                           const core::Reply& reply, uint32_t timeout_ms);

// Read/write transaction, frame type 0x02: short form only, agent bytes 0 and never scrambled,
// reply not descrambled. At most kRwDataLimit data bytes (else 1009). Pauses as the read.
core::Status rw_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                        const core::Reply& reply, uint32_t timeout_ms);

// The read/write transaction for requests larger than its short form carries (biometric
// inserts and templates): frame type 0x02, agent bytes 0, the long form when the command byte
// plus data exceed 255 bytes, composed in a 2048-byte work buffer (at most kWriteDataLimit data
// bytes, else 1009). Replies may be long-form too; give a capacity that holds them.
core::Status rw_long_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                             const core::Reply& reply, uint32_t timeout_ms);
// The same, composing the request in the caller's `work` buffer for requests beyond 2048 bytes
// (bulk biometric inserts reach 64 KiB); 1009 when the request does not fit `work`.
core::Status rw_long_command(uint32_t channel, uint8_t address, uint8_t command, std::span<const uint8_t> data,
                             std::span<uint8_t> work, const core::Reply& reply, uint32_t timeout_ms);

// RQF transaction: the caller's frame type, always start byte 0x19 and end byte 0x03 (the
// protocol value is not consulted), the stored agent code scrambled in, long form above 255.
// Pauses 200 ms after the clear and 500 ms after the write; up to 6 re-reads without a pause.
// The reply is found by its 0x91 start byte: leading stray bytes are dropped and the frame is
// moved to the start of `reply` (so its count describes the bytes from the start); bytes after the
// declared frame length are cut off. At most kRqfDataLimit data bytes (else 1009, nothing sent);
// 9001 when nothing was received.
core::Status rqf_command(uint32_t channel, uint8_t frame_type, uint8_t address, uint8_t command,
                         std::span<const uint8_t> data, const core::Reply& reply, uint32_t timeout_ms);

// Restart, frame type 0x11: the fixed request 19 00 <address> 00 00 00 11 FE 01 00 CRC 03 (the
// sequence counter is neither used nor advanced); reply capacity 30, no descramble, end 0x03.
core::Status restart(uint32_t channel, uint8_t address, uint32_t timeout_ms);

// Polling modes of polling_command.
constexpr uint8_t kPollListenOnly = 0x10;   // send nothing, read with the caller's time-out as is
constexpr uint8_t kPollAlternative = 0x11;  // request frame type 0x1F instead of 0x10

// The polling exchange: a 13-byte request with frame type 0x10 (0x1F in mode 0x11), no agent
// code; no request at all in listen-only mode (nor a channel clear). Pauses 10 ms after the
// clear and 100 ms after the write; up to 10 re-reads, 50 ms apart; no descramble.
core::Status polling_command(uint32_t channel, uint8_t address, uint8_t command, uint8_t mode, const core::Reply& reply,
                             uint32_t timeout_ms);

}  // namespace qelta::kac
