// The RF-SIM exchanges: one request frame to the card reader on the channel and its reply,
// either directly or tunnelled through a DLM reader's serial pass-through.
//
// `reply_length` is in/out: the capacity on entry (below 1 selects 276), the bytes received on
// return. `reply` must hold capacity + 1 bytes. Read time-outs below 10 ms are raised to 10.
// A payload too long for its frame gives 1009 with nothing sent.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::dlm::rfsim {

// Clear, write, pause 100 ms, read and re-read (5 times, 100 ms apart) until the checksum
// closes; the received length is stored; then the XOR byte (1106), the length (1003), the end
// byte (1005) and the reader's status byte are checked. The first failure of the clear, the
// write or the first read is returned unchanged.
core::Status write_command(uint32_t channel, const uint8_t* payload, int32_t length, uint8_t* reply,
                           int32_t* reply_length, uint32_t timeout_ms);

// The frame as the data of a DLM write request (command 3A) to the reader at `address`, a pause
// of the time-out, then a DLM read of command 3A whose data are the RF-SIM reply; checked as
// write_command checks its reply. At most 249 payload bytes.
core::Status write_command_im(uint32_t channel, uint32_t address, const uint8_t* payload, int32_t length,
                              uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);

}  // namespace qelta::dlm::rfsim
