// The V2T frame, as pure functions. No I/O and no cipher here.
//
// Request (before encipherment): command, data length n high byte first, n data bytes. It is
// composed in a zeroed work area, so that the zero bytes which complete its last 16-byte cipher
// block are already in place.
// Reply (after decipherment): a result byte (00 success, 01 failure with the reader's error
// number in byte 3, anything else failure), the length of the data that follow (high byte
// first), the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/status.h"

namespace qelta::dlm::v2t {

constexpr size_t kBlockSize = 16;   // one Camellia block
constexpr int32_t kHeaderSize = 3;  // command and data length
constexpr int32_t kWorkArea = 640;  // the request as composed, padding included
constexpr int32_t kMaxData = kWorkArea - kHeaderSize;
constexpr int32_t kMinReply = 16;       // one whole block
constexpr int32_t kPlainSelector = 99;  // the cipher selector that sends a request as it is

constexpr int32_t kResultOffset = 0;
constexpr int32_t kLengthOffset = 1;
constexpr int32_t kErrorNumberOffset = 3;
constexpr int32_t kDataOffset = 3;

constexpr uint8_t kResultOk = 0x00;
constexpr uint8_t kResultErrorNumber = 0x01;

// The bytes that `plain` bytes take on the wire once enciphered: whole blocks.
constexpr size_t padded_length(size_t plain) { return (plain + kBlockSize - 1) / kBlockSize * kBlockSize; }

// Composes a request into `out` (kWorkArea bytes, zeroed by the caller) and returns its plain
// length n + 3. A data length of 0 or below carries no data. 0 (nothing composed) when the data
// does not fit the work area, or is missing.
int32_t build_request(uint8_t* out, uint8_t command, const uint8_t* data, int32_t data_length);

// The exchange's result from a deciphered reply of at least kMinReply bytes: 00 gives 0, 01 the
// reader's error number as the status code (a number of 0 gives 1001: the reader said it
// failed), anything else 1002.
core::Status reply_result(const uint8_t* reply);

// The data length the reply announces.
uint16_t announced_length(const uint8_t* reply);

}  // namespace qelta::dlm::v2t
