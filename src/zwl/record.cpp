#include "zwl/record.h"

#include <algorithm>
#include <cstring>

#include "qelta/codecs.h"

namespace qelta::zwl {
namespace {

using core::Status;

// Bytes needed for n digits, two to a byte: 7 digits take 4. The 64-bit type keeps the added 1
// from overflowing at the largest 32-bit length.
constexpr int64_t half_up(int64_t n) { return (n + 1) / 2; }

// Byte i is the value of characters 2i and 2i + 1; a pair that starts past the text's end
// leaves its byte as it was, and an odd last digit stands alone.
void decode_pairs(std::string_view text, int64_t count, uint8_t* out) {
  for (int64_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(2 * i);
    if (at >= text.size()) return;
    out[i] = static_cast<uint8_t>(core::parse_hex(text.data() + at, std::min<size_t>(2, text.size() - at)));
  }
}

// Two characters as a decimal number, stopping at the first that is not a digit.
uint32_t two_decimal_digits(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < 2 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return value & 0xFF;
}

int64_t id_width(const RecordFields& f) {
  // A length below 2 means the text's own size. With length 10 the field takes 5 bytes in format 1
  // and 10 in any other.
  const int64_t l = f.id_length >= 2 ? f.id_length : static_cast<int64_t>(f.id_text.size());
  return f.id_format == 1 ? half_up(l) : l;
}

int64_t digit_field_width(const RecordFields& f) {
  // One count byte plus the packed digits: 7 digits need 1 + 4 = 5 bytes. A larger digit_width
  // widens the field, a smaller one never cuts it.
  return std::max<int64_t>(f.digit_width, 1 + half_up(static_cast<int64_t>(f.digit_text.size())));
}

// Bytes the option really needs, its type byte included; compose_record holds this against the
// width set aside for it.
int64_t option_content(const RecordFields& f) {
  if (f.option_type == 1) return 2;
  if (f.option_type == 2) return 1 + static_cast<int64_t>(f.option_text.size());
  return 1;
}

}  // namespace

void date_range(std::string_view first, std::string_view second, uint8_t out[4]) {
  if (first.size() != 8 || second.size() != 8) {
    std::memset(out, 0xFF, 4);
    return;
  }
  const auto word = [](std::string_view d) {
    return two_decimal_digits(d.data() + 2) * (1u << 9) + two_decimal_digits(d.data() + 4) * (1u << 5) +
           two_decimal_digits(d.data() + 6);
  };
  const uint32_t value = word(first) * (1u << 16) + word(second);
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

Status compose_record(const RecordFields& f, uint8_t* out, int32_t& length) {
  const bool option = f.option_width > 0;
  if (option && option_content(f) > f.option_width) return Status::Limit;
  const int64_t total = 1 + id_width(f) + digit_field_width(f) + (option ? f.option_width : 0) +
                        (f.date_switch == 1 ? 4 : 0) + (f.byte_x != kByteAbsent ? 1 : 0) +
                        (f.byte_y_low != kByteAbsent ? 1 : 0) + (f.tail_length > 0 ? f.tail_length : 0);
  if (total > kRecordSize) return Status::Limit;
  if (f.tail_length > 0 && f.tail == nullptr) return Status::DataTooLong;  // the tail is missing

  uint8_t* p = out;
  *p++ = static_cast<uint8_t>(f.head);

  const int64_t id = id_width(f);
  if (f.id_format == 1) {
    decode_pairs(f.id_text, id, p);
  } else {
    const size_t n = std::min<size_t>(f.id_text.size(), static_cast<size_t>(id));
    if (n > 0) std::memcpy(p, f.id_text.data(), n);
  }
  p += id;

  const int64_t digits = static_cast<int64_t>(f.digit_text.size());
  p[0] = static_cast<uint8_t>(digits);
  decode_pairs(f.digit_text, half_up(digits), p + 1);
  p += digit_field_width(f);

  if (option) {
    p[0] = static_cast<uint8_t>(f.option_type);
    if (f.option_type == 1) p[1] = static_cast<uint8_t>(f.option_byte);
    if (f.option_type == 2 && !f.option_text.empty()) std::memcpy(p + 1, f.option_text.data(), f.option_text.size());
    p += f.option_width;
  }
  if (f.date_switch == 1) {
    date_range(f.first_date, f.second_date, p);
    p += 4;
  }
  if (f.byte_x != kByteAbsent) *p++ = static_cast<uint8_t>(f.byte_x);
  if (f.byte_y_low != kByteAbsent)
    *p++ = static_cast<uint8_t>(static_cast<uint32_t>(f.byte_y_high) * 4u + static_cast<uint32_t>(f.byte_y_low));
  if (f.tail_length > 0) {
    std::memcpy(p, f.tail, static_cast<size_t>(f.tail_length));
    p += f.tail_length;
  }
  length = static_cast<int32_t>(p - out);
  return Status::Ok;
}

Status compose_user_id(int32_t format, int32_t length, std::string_view text, uint8_t* out, int32_t& size) {
  const int64_t n = length < 1 ? 0 : (format == 1 ? half_up(length) : length);
  if (n > kRecordSize) return Status::Limit;
  if (format == 1) {
    decode_pairs(text, n, out);
  } else if (n > 0) {
    std::memcpy(out, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(n)));
  }
  size = static_cast<int32_t>(n);
  return Status::Ok;
}

}  // namespace qelta::zwl
