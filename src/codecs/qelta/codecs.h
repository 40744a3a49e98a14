// Codecs shared by the device families and by the simulated devices: the frame CRC, the XOR
// checksum, byte order, the packed event date-time word, BCD, the clock texts and the text
// helpers of the device records. Pure functions; no state. The simulated devices include this
// header as "qelta/codecs.h" and nothing else of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelta::core {

// CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final XOR. Frames store it low byte
// first. An empty input gives 0; "123456789" gives 0xBB3D. `from` carries on the CRC of the
// bytes before `data` (computed in pieces, the CRC is that of the whole).
uint16_t crc16_arc(const uint8_t* data, int32_t count, uint16_t from = 0);
inline uint16_t crc16_arc(std::span<const uint8_t> data) {
  return crc16_arc(data.data(), static_cast<int32_t>(data.size()));
}

// Whether frame[at] and frame[at + 1] hold the CRC-16/ARC of the `at` bytes before them, low
// byte first (the frame must hold at + 2 bytes).
bool crc16_arc_matches(const uint8_t* frame, size_t at);

// XOR of every byte; 0 for an empty input.
uint8_t xor_checksum(const uint8_t* data, int32_t count);

// Multi-byte fields. The devices store most of them least significant byte first (le); the ZWL
// header and a few record fields most significant first (be).
constexpr uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t get_le32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t get_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
constexpr void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put_le32(uint8_t* p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}
constexpr void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
constexpr void put_be32(uint8_t* p, uint32_t v) {
  put_be16(p, v >> 16);
  put_be16(p + 2, v);
}

// Two decimal digits as one BCD byte: (value / 10) * 16 + value % 10. Values above 99 are not
// meaningful and convert by the same formula.
constexpr uint8_t to_bcd(unsigned value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }
constexpr unsigned from_bcd(uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }

// Event date-time word, least significant bit first: second 6 bits, minute 6, hour 5, day 5,
// month 4, year within the century 6.
struct PackedDateTime {
  unsigned year, month, day, hour, minute, second;
};
PackedDateTime unpack_date_time(uint32_t word);

// Writes the fields as BCD into block[0..2] (year, month, day) and block[4..6] (hour, minute,
// second). block[3] is left as the caller had it.
void date_time_to_bcd(uint32_t word, uint8_t block[7]);

// "%02X" of each byte, the way BCD bytes are printed: writes 2 * count characters and a
// terminating zero (out needs 2 * count + 1 bytes).
void bcd_text(const uint8_t* bytes, size_t count, char* out);

// A hexadecimal number read from text, stopping at the first character that is not a
// hexadecimal digit (as strtoul with base 16 does, without its sign and prefix handling).
// `max_digits` bounds how many characters are read.
uint32_t parse_hex(const char* text, size_t max_digits);

// Hexadecimal digit pairs to bytes: each pair of characters becomes one byte read as above
// (a pair that starts with a non-digit gives 0; "1x" gives 1). Reads at most 2 * max_bytes
// characters and stops at the end of the text; returns the number of bytes written.
size_t hex_pairs_to_bytes(const char* text, uint8_t* out, size_t max_bytes);

// Whether each of the `count` characters is a hexadecimal digit (either letter case).
bool all_hex_digits(const char* text, size_t count);

// The device clock as 7 BCD bytes: year within the century, month, day, day of week, hour,
// minute, second.
constexpr size_t kClockDateTextSize = 14;  // "20YY/MM/DD W " and its terminating zero
constexpr size_t kClockTimeTextSize = 9;   // "HH:MM:SS" and its terminating zero

// The clock texts of the writes -> the 7 clock bytes: the date text "YYYYMMDDW" (its digits
// 2..3, 4..5, 6..7 and 8 read as hexadecimal, so that "2024" "03" "09" "6" gives the BCD bytes
// 24 03 09 06) and the time text "HHMMSS". A digit past the end of a text (or a null text)
// gives 0.
void clock_from_texts(const char* date, const char* time, uint8_t out[7]);

// The 7 clock bytes -> the date text "20YY/MM/DD W " and the time text "HH:MM:SS". A day of week
// of 0x10 or more is cut so that the date text keeps its 14 bytes (its trailing space is lost).
void clock_to_texts(const uint8_t clock[7], char date[kClockDateTextSize], char time[kClockTimeTextSize]);

// Formats a date-time word as text: format 0 "2013/05/17 08:30:59", format 1
// "20130517 083059", others an empty text. `out` needs 20 bytes.
void format_date_time(uint32_t word, char* out, int32_t format);

}  // namespace qelta::core
