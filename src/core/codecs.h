// Codecs shared by the device families (and by the simulated devices): the frame CRC, the XOR
// checksum, the packed event date-time word, BCD, and the text helpers of the device records.
// Pure functions; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelta::core {

// CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final XOR. Frames store it low byte
// first. An empty input gives 0; "123456789" gives 0xBB3D.
uint16_t crc16_arc(const uint8_t* data, int32_t count);
inline uint16_t crc16_arc(std::span<const uint8_t> data) {
  return crc16_arc(data.data(), static_cast<int32_t>(data.size()));
}

// Whether frame[at] and frame[at + 1] hold the CRC-16/ARC of the `at` bytes before them, low
// byte first (the frame must hold at + 2 bytes).
bool crc16_arc_matches(const uint8_t* frame, size_t at);

// XOR of every byte; 0 for an empty input.
uint8_t xor_checksum(const uint8_t* data, int32_t count);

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

// Formats a date-time word as text: format 0 "2013/05/17 08:30:59", format 1
// "20130517 083059", others an empty text. `out` needs 20 bytes.
void format_date_time(uint32_t word, char* out, int32_t format);

}  // namespace qelta::core
