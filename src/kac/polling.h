// Decoding KAC polling replies into KacPollRecord text records. Pure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelta.h"

namespace qelta::kac {

constexpr size_t kPollRecordSize = 65;
constexpr size_t kMaxPollRecords = 255;
constexpr uint8_t kPollPayloadLeast = 8;  // a payload length below this holds no records

// Decodes the event records of a validated polling reply of `size` bytes (count at offset 10,
// records from 11) with the given record format (1, 2, 3 or other) into `out`, which holds
// kMaxPollRecords records. A record is decoded only when its declared length and every byte
// taken from it lie inside the reply's payload; the first one that does not ends the walk.
// Returns the number of records decoded.
size_t decode_poll_records(const uint8_t* reply, size_t size, uint8_t record_format, KacPollRecord* out);

}  // namespace qelta::kac
