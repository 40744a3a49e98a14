// The V2T exchange: clear the channel, pause 10 ms, write the request (enciphered unless the
// cipher selector is 99), pause 200 ms, read up to the capacity and re-read the rest up to 3
// times 100 ms apart, then decipher the whole reply with the session key.
//
// The reply's own length field is not consulted: the reads fill the capacity or run into the
// time-out. A failing re-read only ends the reading.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::dlm::v2t {

constexpr int32_t kDefaultCapacity = 276;

// dlmV2THWWriteCommand. `reply_length` is in/out: the capacity on entry (below 1 selects 276),
// the bytes received on return; `reply` holds capacity + 1 bytes and receives the deciphered
// reply (nothing past the bytes received and the zero after them is written). Results: 1110
// before any start-encryption (nothing sent, no output touched; every reply needs the key, so
// also with selector 99); 1009 for data beyond the work area or missing (nothing sent); the
// clear's, the write's and the first read's codes unchanged; 1003 for fewer than 16 bytes
// (the length is stored); then the reply's result (frame.h: reply_result).
core::Status write_command(uint32_t channel, int32_t selector, uint8_t command, const uint8_t* data,
                           int32_t data_length, uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);

}  // namespace qelta::dlm::v2t
