// The QV records and texts: pure functions, bytes in and bytes out, no I/O. The request frame
// itself is the TKB frame (tkb_frame/frame.h) with request kind 0x02.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::qv {

// Authorization record: leading byte, 12-byte card field, two option bytes, 8 extra bytes.
constexpr int32_t kRecordSize = 23;
constexpr int32_t kCardField = 12;
constexpr int32_t kExtraBytes = 8;
constexpr int32_t kDescriptionSize = 32;  // one host authorization description
constexpr int32_t kKeySize = 12;          // three 32-bit numbers, little-endian

// Writes the fields of one authorization record into `record` (23 bytes): the leading byte,
// the card text's characters (at most 12, no terminator; the rest of the card field is left as
// it was), the two option bytes and, when `extra_length` is above 0, that many extra bytes (at
// most 8). Bytes not named are left alone.
void write_record(uint8_t* record, uint8_t leading, const char* card, uint8_t option1, uint8_t option2,
                  const uint8_t* extra, int32_t extra_length);

// One authorization record from a 32-byte host description (leading number, zero-terminated
// 12-byte card text, two option numbers, two 32-bit extra numbers), in a zeroed 23-byte area.
void record_from_description(const uint8_t* description, uint8_t record[kRecordSize]);

// The 12 key bytes of three 32-bit numbers, each little-endian, in order.
void key_bytes(const uint32_t* key, uint8_t out[kKeySize]);

// Polling reply: the record count is byte 10 when that byte is 14 or less (records from offset
// 11), otherwise byte 12 (records from 13).
constexpr int32_t kPollRecordSize = 72;  // one text record handed to the host
constexpr int32_t kMaxPollRecords = 255;

// Decodes the event records of a polling reply of `received` bytes into 72-byte text records
// (`out` holds 72 x 255 bytes; only the decoded records are written). A record whose fields
// lie past the bytes received ends the walk, as does a count byte that was not received.
// Returns the number of records decoded.
int32_t decode_poll_records(const uint8_t* reply, int32_t received, char* out);

}  // namespace qelta::qv
