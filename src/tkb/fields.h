// The fields of TKB requests and replies that the commands share: table codes, the card field,
// the user record. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "qelta.h"

namespace qelta::tkb {

// Table id -> the two code bytes sent and the largest length the table takes.
struct TableSpec {
  uint8_t code[2];
  int32_t largest;
};
TableSpec table_spec(int32_t table_id);

// Card fields, user records and delete/query keys are composed in work areas of this size.
constexpr int32_t kRecordArea = 128;

// Size of the card field of `text`: packed (format 1) ceil(t / 2) bytes plus the 0xFF bytes
// that pad it to `field_length` characters; plain, `field_length` bytes. A field length below 2
// means the text's length.
int64_t card_field_size(std::string_view text, int32_t format, int32_t field_length);

// Writes the card field at `out` (which holds at least card_field_size bytes) and returns its
// size. Plain fields write only the text's bytes; the rest of the field keeps what `out` held.
int32_t write_card_field(std::string_view text, int32_t format, int32_t field_length, uint8_t* out);

// The inputs of one user record, as ksTKBConstructRecord takes them.
struct UserInput {
  int32_t leading_byte = 0;
  int32_t card_format = 0;
  int32_t card_length = 0;
  std::string_view card;
  int32_t second_size = 0;
  std::string_view second;
  int32_t third_size = 0;
  int32_t third_kind = 0;
  int32_t kind1_byte = 0;
  std::string_view kind2_text;
  int32_t date_flag = 0;
  std::string_view start_date, end_date;
  int32_t option_byte = 0;
  int32_t option_low = 0;
  int32_t option_high = 0;
  int32_t extra_length = 0;
  const uint8_t* extra = nullptr;
};

// The value 225 leaves the option byte (and, as the low value, the option pair) out.
constexpr int32_t kOptionAbsent = 225;

// Reads a user description; its texts end at their terminator or at the end of their area.
UserInput user_from_description(const QeltaTkbUser& user);

// The length of the user record, computed without building it.
int64_t user_record_size(const UserInput& user);

// Builds the user record into `out` and returns its length, or -1 when it would be longer than
// `capacity` (nothing is written then). Bytes a field's size covers but does not write are left
// as `out` held them; the kind-2 text is cut to fit the third field.
int32_t build_user_record(const UserInput& user, uint8_t* out, int32_t capacity);

// The four validity bytes from two YYYYMMDD texts, most significant first; FF FF FF FF unless
// both texts have exactly 8 characters.
void validity_bytes(std::string_view start, std::string_view end, uint8_t out[4]);

}  // namespace qelta::tkb
