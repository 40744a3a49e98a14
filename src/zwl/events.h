// The frames a ZWL unit pushes on its own: access logs, batches of event records, door status
// words and user-record dumps, and the acknowledgement that answers each. Pure functions; every
// read is bounded by the bytes of the frame received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qelta.h"

namespace qelta::zwl {

constexpr uint16_t kAcknowledgeCommand = 0x0504;
constexpr int32_t kAcknowledgeSize = 12;

// The acknowledgement frame: a header with command 0x0504, no data, the pushed frame's sequence
// byte echoed.
void build_acknowledgement(uint8_t sequence, uint8_t out[kAcknowledgeSize]);

// Flags byte of a record frame.
constexpr uint8_t kPackedCard = 0x01;  // the card field holds packed hexadecimal digits
constexpr uint8_t kExtraValue = 0x02;  // the frame's last byte carries an extra value (logs)

// Where the records of a frame start, by the host's layout selector: 3 one record behind a flags
// byte at 12; 2 a count at 12 and records from 14 (no flags); any other a count at 12, flags at 14
// and records from 15.
struct Layout {
  size_t first_record;
  uint8_t flags;
  size_t count;  // records the frame announces (1 for selector 3; 0 when the frame is too short)
};
Layout layout_of(int32_t selector, std::span<const uint8_t> frame);

constexpr size_t kRecordHead = 7;  // address low and high, date-time word, event type
constexpr size_t kValueRecordSize = 11;
constexpr size_t kPackedCardLimit = 7, kRawCardLimit = 14;

// One event record. Bytes past the end of the frame read as zero; `complete` says whether the
// record lay wholly within the frame.
struct EventRecord {
  uint8_t address_low = 0, address_high = 0;
  uint32_t date_time = 0;
  uint8_t type = 0;
  uint8_t value[4] = {};  // event type 0, as received
  uint8_t card[kRawCardLimit] = {};
  size_t card_length = 0;  // bytes of the card field, without the 0xFF that ends it
  size_t size = 0;         // bytes the record takes: 11, or 7 + card field + 1
  bool complete = false;
};
EventRecord decode_record(std::span<const uint8_t> frame, size_t at, bool packed);

// The address a log reports: high × 100 + low while the high byte is 240 or less, else
// high × 256 + low.
uint32_t log_address(const EventRecord& r);

// The card text: packed digits high nibble first, one uppercase hexadecimal character each, up
// to a low nibble 0xF (a filler, which ends the text); raw bytes as they are up to the first zero
// byte. `out` holds 15 bytes (14 characters and the terminator).
void card_text(const EventRecord& r, bool packed, char out[kRawCardLimit + 1]);

// The 70-byte text record of a decoded record.
void to_text_record(const EventRecord& r, bool packed, QeltaZwlEventRecord& out);

// Decodes the records of a frame into `out` (room for 255): the records the frame announces, as
// far as they lie wholly within it. Returns the number decoded.
size_t decode_records(std::span<const uint8_t> frame, int32_t selector, QeltaZwlEventRecord* out);

}  // namespace qelta::zwl
