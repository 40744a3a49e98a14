// The ZWL exchange that every ZWL and BLX command is built on, and the receive-only read of a
// frame that the unit pushes. Both assemble the reply from as many chunks as it takes: the
// header says how long the frame is, and nothing behind the frame is consumed.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "zwl/frame.h"

namespace qelta::zwl {

constexpr uint32_t kReplyPauseMs = 200;

// One transaction: clear, write the request frame, wait 200 ms, read the reply frame.
// `reply` must hold capacity + 1 bytes; `reply_length` is the capacity on entry (below 1: 65600)
// and the number of bytes received on return (left alone when the clear, the write or the first
// read fails); the part of a frame beyond the capacity is read and dropped. `error_value` (may be
// null) receives the unit's error value for status 0x01. 1009 for a data length outside 0..65540
// (nothing sent); 1103 for a frame that stays short.
core::Status transact(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                      uint8_t* reply, int32_t& reply_length, uint32_t* error_value,
                      uint32_t timeout_ms);

// Reads one frame without sending anything (the first four bytes of `buffer` are zeroed first);
// lengths and results as in transact.
core::Status read_frame(uint32_t channel, uint8_t* buffer, int32_t& length, uint32_t* error_value,
                        uint32_t timeout_ms);

// A command whose reply is the header alone: the reply goes to a scratch buffer of the command's
// own and only its status byte is used. `capacity` at most 279.
core::Status command_status(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                            int32_t capacity, uint32_t* error_value, uint32_t timeout_ms);

// A command whose reply data (at most 267 bytes) go to the caller: on success the first four
// bytes of `out` are zeroed, the data copied and their number stored in `out_length`; on failure
// neither is written. `out` must hold 267 bytes (or at least the data the unit sends, and 4).
core::Status command_data(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length,
                          uint8_t* out, int32_t* out_length, uint32_t* error_value,
                          uint32_t timeout_ms);

constexpr int32_t kSmallReplyCapacity = 279;  // the 280-byte reply buffer of most commands

}  // namespace qelta::zwl
