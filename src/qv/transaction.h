// The QV exchange: the TKB frame (kind 0x02, tkb_frame/frame.h) with a longer wait, a reply
// collected in at most two reads, and no test of the reply's CRC.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::qv {

// ksQVSet. More than 65540 data bytes: 1007 with nothing sent. Clear, 10 ms, write, 200 ms,
// one read with the whole capacity (the count is stored as the reply length); when that does
// not end with 0x03, one more read after 300 ms into the rest of the capacity. Then: a first
// byte other than 0x19 or fewer than 13 bytes 1003; no end byte 1005; status byte 00 -> 0, 01 -> 1001 (error value
// stored when `error_value` is not null), 02 -> 1006, 03 -> 1007, 04 -> 1008, anything else 0. `reply_length`: capacity
// on entry (below 1 selects 65600), bytes received on return; `reply` holds capacity + 1 bytes. Time-outs below 10 ms
// are raised to 10.
core::Status set(uint32_t channel, uint32_t address, uint32_t command, const uint8_t* data, int32_t data_length,
                 uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

}  // namespace qelta::qv
