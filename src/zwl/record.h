// The user record of the ZWL user list and the user ID of removal and lookup. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace qelta::zwl {

// A record, and a user ID, is composed in a work area of this size.
constexpr int32_t kRecordSize = 128;
constexpr int32_t kByteAbsent = 225;  // byte X or byte Y given as 225 is left out

struct RecordFields {
  uint32_t head = 0;
  int32_t id_format = 0;  // 1: the ID text is hexadecimal digit pairs
  int32_t id_length = 0;  // 2 or more: the ID field width; else the text's length
  std::string_view id_text;
  int32_t digit_width = 0;
  std::string_view digit_text;
  int32_t option_width = 0;  // 0 or less: no option field
  int32_t option_type = 0;   // 1: one option byte follows; 2: the option text follows
  uint32_t option_byte = 0;
  std::string_view option_text;
  int32_t date_switch = 0;  // 1: a date range is present
  std::string_view first_date;
  std::string_view second_date;
  int32_t byte_x = kByteAbsent;
  int32_t byte_y_low = kByteAbsent;
  int32_t byte_y_high = 0;
  int32_t tail_length = 0;
  const uint8_t* tail = nullptr;
};

// Composes the record into `out` (kRecordSize bytes). Filler bytes are skipped, not written, so
// they keep what `out` held. 1012, with nothing written, when the record would exceed
// kRecordSize bytes or the option content does not fit the option width.
core::Status compose_record(const RecordFields& fields, uint8_t* out, int32_t& length);

// The user ID as removal and lookup send it: format 1 decodes ceil(length / 2) bytes, any other
// format sends exactly `length` bytes, the text's and then zeros. A length below 1 gives no
// bytes. 1012 when the ID would exceed kRecordSize bytes. `out` must be zeroed.
core::Status compose_user_id(int32_t format, int32_t length, std::string_view text, uint8_t* out, int32_t& size);

// The 4-byte date range of two YYYYMMDD texts (each date a 16-bit word: year within the century
// in bits 9..15, month 5..8, day 0..4; the first date in the upper half), big-endian.
// FF FF FF FF unless both texts are 8 characters long.
void date_range(std::string_view first, std::string_view second, uint8_t out[4]);

}  // namespace qelta::zwl
