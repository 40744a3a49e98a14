// Decoding a TKB polling reply into the host's 70-byte text records. Pure.
#pragma once

#include <cstdint>

namespace qelta::tkb {

constexpr int32_t kPollRecordSize = 70;
constexpr int32_t kMostPollRecords = 255;
constexpr int32_t kPollReplyCapacity = 1024;

// Where the records of a polling reply start: the count is byte 10 when that byte is 14 or
// less (records from 11), otherwise byte 12 (records from 13).
struct PollLayout {
  int32_t count;
  int32_t first;
};
// `count` is the number of reply bytes received; a count byte that was not received reads as 0.
PollLayout poll_layout(const uint8_t* reply, int32_t count);

struct PollFlags {
  bool bcd_digits;  // card digits packed BCD, two a byte; otherwise characters
  bool extra_byte;  // records of kinds other than 0x00 carry one more byte after the digits
};

// Decodes the records of a reply of `count` received bytes into `records` (70 bytes each, at
// most 255) and returns how many were decoded. Only bytes before the reply's CRC are records: a
// record that would reach past them ends the walk.
int32_t decode_poll_reply(const uint8_t* reply, int32_t count, PollFlags flags, char* records);

}  // namespace qelta::tkb
