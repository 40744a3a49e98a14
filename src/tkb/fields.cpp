/*
 * Lays out the fields of TKB requests: table codes, card fields and whole user records. A host
 * description becomes a UserInput, user_record_size() adds up the fields it asks for, and
 * build_user_record() writes them in order once that sum fits the capacity. Each size rule has a
 * matching writer, and the two must change together, because the writing position advances by the
 * computed sizes.
 */
#include "tkb/fields.h"

#include <algorithm>
#include <cstring>

#include "qelta/codecs.h"

namespace qelta::tkb {
namespace {

// The position is the table id less 1, so the order matters: id 3 is code 01 5A with a largest
// size of 1778.
constexpr TableSpec kTables[] = {
    {{0x00, 0x00}, 3841}, {{0x01, 0x0F}, 19200}, {{0x01, 0x5A}, 1778}, {{0xF3, 0x60}, 8192}, {{0xF3, 0x80}, 480},
    {{0xD3, 0x82}, 240},  {{0xC3, 0x83}, 180},   {{0x77, 0x84}, 6272}, {{0xF7, 0x9C}, 3315}, {{0xEA, 0xA9}, 3072},
};
constexpr int32_t kOtherTableLargest = 240;
constexpr int32_t kPackedFormat = 1;
constexpr int32_t kKind1 = 1, kKind2 = 2;
constexpr int32_t kDateFlagSet = 1;
constexpr size_t kDateTextLength = 8;  // YYYYMMDD

// A length below 2 means the text's own length.
int64_t field_length_of(std::string_view text, int32_t field_length) {
  return field_length < 2 ? static_cast<int64_t>(text.size()) : field_length;
}

// A last odd digit is completed with F ("3" reads as 0x3F).
uint8_t packed_pair(std::string_view text, size_t i) {
  if (i + 1 < text.size()) return static_cast<uint8_t>(core::parse_hex(text.data() + i, 2));
  const char pair[2] = {text[i], 'F'};
  return static_cast<uint8_t>(core::parse_hex(pair, 2));
}

// One count byte plus a byte for each digit pair, but at least second_size: five digits need 1 + 3
// = 4 bytes, and a second_size of 6 makes that 6. write_second_field() does not write the bytes in
// between.
int64_t second_field_size(const UserInput& u) {
  return std::max<int64_t>(u.second_size, 1 + static_cast<int64_t>((u.second.size() + 1) / 2));
}

// The second text packed two digits a byte after its count; a last odd digit is read alone.
void write_second_field(std::string_view text, uint8_t* out) {
  out[0] = static_cast<uint8_t>(text.size());
  // "123" becomes 03 12 03, whereas packed_pair() would turn its last digit into 3F.
  for (size_t i = 0, n = 1; i < text.size(); i += 2, ++n)
    out[n] = static_cast<uint8_t>(core::parse_hex(text.data() + i, std::min<size_t>(2, text.size() - i)));
}

void write_third_field(const UserInput& u, uint8_t* out) {
  out[0] = static_cast<uint8_t>(u.third_kind);
  // The extra condition keeps a one-byte field from being overrun.
  if (u.third_kind == kKind1 && u.third_size >= 2) out[1] = static_cast<uint8_t>(u.kind1_byte);
  // A null kind-2 text is an empty one: nothing is copied (not even from a null source).
  const size_t n = std::min<size_t>(u.kind2_text.size(), static_cast<size_t>(u.third_size - 1));
  // The kind byte takes one place, so a third_size of 5 leaves room for 4 characters. Callers must
  // make sure third_size is at least 1, or the subtraction above would wrap to a huge size.
  if (u.third_kind == kKind2 && n > 0) std::memcpy(out + 1, u.kind2_text.data(), n);
}

unsigned two_decimal_digits(std::string_view text, size_t at) {
  unsigned value = 0;
  // Stops at the first character that is not a digit or at the end of the text: "1x" gives 1 and
  // "x1" gives 0.
  for (size_t i = at; i < at + 2 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  return value & 0xFFu;
}

// An area filled to its last byte needs no terminator.
std::string_view bounded_text(const char* area, size_t size) { return {area, strnlen(area, size)}; }

}  // namespace

TableSpec table_spec(int32_t table_id) {
  if (table_id >= 1 && table_id <= 10) return kTables[table_id - 1];
  TableSpec other{{}, kOtherTableLargest};
  // An id outside 1 to 10 is itself the code, low byte first: 0x0F01 gives 01 0F.
  core::put_le16(other.code, static_cast<uint32_t>(table_id));
  return other;
}

int64_t card_field_size(std::string_view text, int32_t format, int32_t field_length) {
  const int64_t l = field_length_of(text, field_length);
  if (format != kPackedFormat) return l;
  const auto t = static_cast<int64_t>(text.size());
  // An odd digit uses up a whole pair. Five digits with a length of 10 consume 6, so the field is
  // 3 packed bytes plus (10 - 6 + 1) / 2 = 2 filler bytes. A text longer than the length is still
  // packed whole.
  const int64_t consumed = t + (t & 1);
  return (t + 1) / 2 + (consumed < l ? (l - consumed + 1) / 2 : 0);
}

int32_t write_card_field(std::string_view text, int32_t format, int32_t field_length, uint8_t* out) {
  const auto size = static_cast<int32_t>(card_field_size(text, format, field_length));
  // Unpacked text is cut to the field size; when it is shorter, the remaining bytes of `out` are
  // left as they were.
  if (format != kPackedFormat) {
    std::copy_n(text.data(), std::min<size_t>(text.size(), static_cast<size_t>(size)), out);
    return size;
  }
  // "12345" with a length of 10 gives 12 34 5F FF FF.
  int32_t n = 0;
  for (size_t i = 0; i < text.size(); i += 2) out[n++] = packed_pair(text, i);
  while (n < size) out[n++] = 0xFF;
  return size;
}

UserInput user_from_description(const QeltaTkbUser& user) {
  UserInput u;
  u.leading_byte = user.leading_byte;
  u.card_format = user.card_format;
  u.card_length = user.card_length;
  u.card = bounded_text(user.card, sizeof user.card);
  u.second_size = user.second_size;
  u.second = bounded_text(user.second, sizeof user.second);
  u.third_size = user.third_size;
  u.third_kind = user.third_kind;
  u.kind1_byte = user.kind1_byte;
  u.kind2_text = bounded_text(user.kind2_text, sizeof user.kind2_text);
  u.date_flag = user.date_flag;
  u.start_date = bounded_text(user.start_date, sizeof user.start_date);
  u.end_date = bounded_text(user.end_date, sizeof user.end_date);
  u.option_byte = user.option_byte;
  u.option_low = user.option_low;
  u.option_high = user.option_high;
  u.extra_length = user.extra_length;
  // Only the pointer is taken, so the extra bytes must stay valid until the record is built.
  u.extra = user.extra;
  return u;
}

// Sums in 64 bits, so that large 32-bit sizes cannot overflow before they are compared with the
// capacity.
int64_t user_record_size(const UserInput& u) {
  const int64_t card = card_field_size(u.card, u.card_format, u.card_length);
  const int64_t third = u.third_size > 0 ? u.third_size : 0;
  const int64_t dates = u.date_flag == kDateFlagSet ? 4 : 0;
  const int64_t option = u.option_byte != kOptionAbsent ? 1 : 0;
  const int64_t pair = u.option_low != kOptionAbsent ? 1 : 0;
  const int64_t extra = u.extra_length > 0 ? u.extra_length : 0;
  return 1 + card + second_field_size(u) + third + dates + option + pair + extra;
}

int32_t build_user_record(const UserInput& u, uint8_t* out, int32_t capacity) {
  // Tested before the first write, so -1 leaves `out` untouched. It also guarantees that the sizes
  // below fit 32 bits.
  if (user_record_size(u) > capacity) return -1;
  const int64_t second = second_field_size(u);
  const int64_t third = u.third_size > 0 ? u.third_size : 0;
  const int64_t dates = u.date_flag == kDateFlagSet ? 4 : 0;
  const int64_t option = u.option_byte != kOptionAbsent ? 1 : 0;
  // option_low alone decides whether the byte exists. It then holds high * 4 + low: 2 and 1 give
  // 9.
  const int64_t pair = u.option_low != kOptionAbsent ? 1 : 0;
  const int64_t extra = u.extra_length > 0 ? u.extra_length : 0;

  int32_t at = 0;
  out[at++] = static_cast<uint8_t>(u.leading_byte);
  at += write_card_field(u.card, u.card_format, u.card_length, out + at);
  write_second_field(u.second, out + at);
  at += static_cast<int32_t>(second);
  if (third > 0) write_third_field(u, out + at);
  at += static_cast<int32_t>(third);
  if (dates > 0) validity_bytes(u.start_date, u.end_date, out + at);
  at += static_cast<int32_t>(dates);
  if (option > 0) out[at++] = static_cast<uint8_t>(u.option_byte);
  // Only the low 8 bits reach the record: computed unsigned, so no argument overflows.
  if (pair > 0)
    out[at++] = static_cast<uint8_t>(static_cast<uint32_t>(u.option_high) * 4u + static_cast<uint32_t>(u.option_low));
  // Without a source the space is still counted in the returned length, but not written.
  if (extra > 0 && u.extra != nullptr) std::memcpy(out + at, u.extra, static_cast<size_t>(extra));
  return at + static_cast<int32_t>(extra);
}

void validity_bytes(std::string_view start, std::string_view end, uint8_t out[4]) {
  // Both texts need exactly 8 characters; otherwise the whole field is FF.
  if (start.size() != kDateTextLength || end.size() != kDateTextLength) {
    std::memset(out, 0xFF, 4);
    return;
  }
  // Each date takes 16 bits: 7 for the year without its century, 4 for the month, 5 for the day.
  // Year 24, month 3, day 15 gives 0x306F; as the start it fills the upper half and is sent first.
  const uint32_t value = (two_decimal_digits(start, 2) << 25) + (two_decimal_digits(start, 4) << 21) +
                         (two_decimal_digits(start, 6) << 16) + (two_decimal_digits(end, 2) << 9) +
                         (two_decimal_digits(end, 4) << 5) + two_decimal_digits(end, 6);
  core::put_be32(out, value);
}

}  // namespace qelta::tkb
