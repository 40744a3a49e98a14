/*
 * Converts between the byte layouts of device frames and records and the values or texts the
 * callers use. CRCs go byte by byte through a table built at compile time. Packed date-time words
 * are first split into fields, then turned into BCD, and the text form prints those BCD bytes with
 * hexadecimal formatting, so their nibbles appear as decimal digits. Reading clock texts runs the
 * other way: digit pairs parsed as hexadecimal are already BCD. Output buffers belong to the
 * caller, who must size them.
 */
#include "qelta/codecs.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace qelta::core {
namespace {

// Entry i is the CRC of the single byte i, found by eight right shifts that fold in the polynomial
// whenever a 1 drops out. Entry 1 becomes 0xA001 after the first shift and ends as 0xC0C1.
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    table[i] = crc;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t crc16_arc(const uint8_t* data, int32_t count, uint16_t from) {
  uint16_t crc = from;
  for (int32_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

bool crc16_arc_matches(const uint8_t* frame, size_t at) {
  const uint16_t crc = crc16_arc(frame, static_cast<int32_t>(at));
  return frame[at] == static_cast<uint8_t>(crc) && frame[at + 1] == static_cast<uint8_t>(crc >> 8);
}

uint8_t xor_checksum(const uint8_t* data, int32_t count) {
  uint8_t x = 0;
  for (int32_t i = 0; i < count; ++i) x ^= data[i];
  return x;
}

// For example, 0x356287BB splits into 13, 5, 17, 8, 30, 59. Fields are masked but not
// range-checked, so a month of 15 passes through.
PackedDateTime unpack_date_time(uint32_t word) {
  return {(word >> 26) & 0x3F, (word >> 22) & 0x0F, (word >> 17) & 0x1F,
          (word >> 12) & 0x1F, (word >> 6) & 0x3F,  word & 0x3F};
}

void date_time_to_bcd(uint32_t word, uint8_t block[7]) {
  const PackedDateTime t = unpack_date_time(word);
  block[0] = to_bcd(t.year);
  block[1] = to_bcd(t.month);
  block[2] = to_bcd(t.day);
  block[4] = to_bcd(t.hour);
  block[5] = to_bcd(t.minute);
  block[6] = to_bcd(t.second);
}

void bcd_text(const uint8_t* bytes, size_t count, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
}

uint32_t parse_hex(const char* text, size_t max_digits) {
  uint32_t value = 0;
  for (size_t i = 0; i < max_digits && text[i] != '\0'; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) break;
    // Beyond eight significant digits the highest ones fall out of the 32-bit value.
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return value;
}

size_t hex_pairs_to_bytes(const char* text, uint8_t* out, size_t max_bytes) {
  size_t n = 0;
  for (const char* p = text; n < max_bytes && *p != '\0'; ++n) {
    out[n] = static_cast<uint8_t>(parse_hex(p, 2));
    // Stepping by two here would jump over the terminator; "123" gives 0x12, 0x03.
    p += p[1] == '\0' ? 1 : 2;  // an odd last digit ends the text
  }
  return n;
}

bool all_hex_digits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (hex_digit(text[i]) < 0) return false;
  return true;
}

void format_date_time(uint32_t word, char* out, int32_t format) {
  uint8_t b[7] = {};
  date_time_to_bcd(word, b);
  // Leaves an empty text when neither format below matches.
  std::memset(out, 0, 4);
  if (format == 0)
    std::snprintf(out, 20, "20%02X/%02X/%02X %02X:%02X:%02X", b[0], b[1], b[2], b[4], b[5], b[6]);
  else if (format == 1)
    std::snprintf(out, 16, "20%02X%02X%02X %02X%02X%02X", b[0], b[1], b[2], b[4], b[5], b[6]);
}

namespace {

// A piece of a clock text read as hexadecimal; a piece past the end of the text gives 0.
uint8_t clock_piece(const char* text, size_t at, size_t digits) {
  // The bounded length check never reads past the terminator: "2024" with at = 4 measures 4 and
  // gives 0.
  if (text == nullptr || strnlen(text, at + 1) <= at) return 0;
  return static_cast<uint8_t>(parse_hex(text + at, digits));
}

}  // namespace

void clock_from_texts(const char* date, const char* time, uint8_t out[7]) {
  out[0] = clock_piece(date, 2, 2);
  out[1] = clock_piece(date, 4, 2);
  out[2] = clock_piece(date, 6, 2);
  out[3] = clock_piece(date, 8, 1);
  out[4] = clock_piece(time, 0, 2);
  out[5] = clock_piece(time, 2, 2);
  out[6] = clock_piece(time, 4, 2);
}

void clock_to_texts(const uint8_t clock[7], char date[kClockDateTextSize], char time[kClockTimeTextSize]) {
  // The spare byte lets a two-digit day of week fit before the copy cuts the text to 13
  // characters.
  char text[kClockDateTextSize + 1];
  std::snprintf(text, sizeof text, "20%02X/%02X/%02X %01X ", clock[0], clock[1], clock[2], clock[3]);
  std::memcpy(date, text, kClockDateTextSize - 1);
  date[kClockDateTextSize - 1] = '\0';
  std::snprintf(time, kClockTimeTextSize, "%02X:%02X:%02X", clock[4], clock[5], clock[6]);
}

}  // namespace qelta::core
