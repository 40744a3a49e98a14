// The ZWL frame: a fixed 12-byte header (four fixed bytes, the data length as 32-bit
// little-endian, a sequence byte, the command code high byte first, a status byte), then the
// data. No checksum. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/status.h"

namespace qelta::zwl {

constexpr int32_t kHeaderSize = 12;
constexpr int32_t kMaxDataLength = 65540;      // 0x10004
constexpr int32_t kRequestBufferSize = 65600;  // also the default reply capacity
constexpr size_t kLengthOffset = 4;
constexpr size_t kSequenceOffset = 8;
constexpr size_t kCommandOffset = 9;
constexpr size_t kStatusOffset = 11;

// Writes the request header and places `length` data bytes behind it; `out` must hold
// kHeaderSize + length bytes. The data may already lie there (`data` == out + kHeaderSize). The
// sequence byte is `sequence` (0 in every request but an acknowledgement) and the status byte 0.
// Returns the frame size.
int32_t build_frame(uint16_t command, const uint8_t* data, int32_t length, uint8_t* out, uint8_t sequence = 0);

// Whether bytes[0..count) agree with the four fixed bytes a frame starts with, as far as they go.
// The unit always sends them: bytes that do not are not a ZWL frame.
bool starts_like_frame(const uint8_t* bytes, size_t count);

// The data length a header announces (bytes 4..7, little-endian).
uint32_t announced_length(const uint8_t* header);

// The unit's status byte to a status code. Status 0x01 also gives the unit's 16-bit error value
// (reply bytes 12..13, little-endian); bytes the reply did not carry count as 0.
struct UnitResult {
  core::Status status;
  bool has_error_value;
  uint32_t error_value;
};
UnitResult map_unit_status(const uint8_t* reply, int32_t received);

}  // namespace qelta::zwl
