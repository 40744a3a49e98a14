// Moving bytes over an open channel: the read, write and clear that every family's transaction
// uses. A read delivers one chunk; assembling a frame from chunks is the family's business.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::core {

constexpr int32_t kSerialReadLimit = 1280;    // most bytes one serial read attempt asks for
constexpr uint32_t kWriteTimeoutMs = 3000;    // every channel write
constexpr uint32_t kLeastReadTimeoutMs = 10;  // read time-outs below this are raised to it

// Reads one chunk of at most `capacity` bytes (1280 on serial). `buffer` must hold capacity + 1
// bytes: on success the byte after the data is set to 0. A serial attempt that receives nothing
// is repeated up to three times, 100 ms apart.
Status channel_read(uint32_t channel, uint8_t* buffer, int32_t capacity, int32_t& count, uint32_t timeout_ms);

// Sends all `length` bytes or fails. On TCP `written` is always set to `length`.
Status channel_write(uint32_t channel, const uint8_t* data, int32_t length, int32_t& written);
Status channel_write(uint32_t channel, const uint8_t* data, int32_t length);

// Serial: discards both buffers of the port (0 or the platform error). TCP: does nothing.
int32_t channel_clear(uint32_t channel);

}  // namespace qelta::core
