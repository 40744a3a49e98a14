// The records of the KAC-frame variants: KAC67 card records, model table and version text, the
// JXT card record with its validity value, the three poll decoders and the WVK card text. Pure
// functions, bytes in, bytes out; decoders read only the bytes the reply holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/status.h"
#include "qelta.h"

namespace qelta::variants {

// The payload of a validated KAC reply (the command echo first): L bytes from offset 10 in the
// short form, from 12 in the long form, bounded by the bytes before the CRC.
std::span<const uint8_t> reply_payload(const uint8_t* reply, size_t size);

// ---- KAC67 --------------------------------------------------------------------------------
constexpr size_t kKac67CardRecordSize = 13;
constexpr size_t kKac67CardKeySize = 10;
constexpr int32_t kKac67CardLimit = 10;

// FF, the card bytes from offset 1, 0xFF fill, the PIN read as a decimal number (low 16 bits,
// high byte first) at 11..12 when pin_length is above 0. The card must be at most 10 bytes.
void build_kac67_card_record(const uint8_t* card, size_t card_length, const char* pin, int32_t pin_length,
                             uint8_t out[kKac67CardRecordSize]);
// The card bytes from offset 0, 0xFF fill.
void build_kac67_card_key(const uint8_t* card, size_t card_length, uint8_t out[kKac67CardKeySize]);

constexpr size_t kKac67VersionTextSize = 20;  // "LOV-430PE V01.2A" and its terminator
// The model text of a model code; null for a code not in the table (4, 12 and above).
const char* kac67_model(uint8_t code);
// "<model> V<major>.<minor>" ("%02X" each); UnknownModel (nothing written) for a code not in
// the table.
core::Status kac67_version_text(uint8_t model, uint8_t major, uint8_t minor, char out[kKac67VersionTextSize]);

// Decodes the records of a validated KAC67 poll reply (count at offset 10, records from 11)
// into `out`, which holds 255 records; `address` is the caller's address argument (low 8 bits
// printed). A record that would run past the payload ends the walk. Returns the count decoded.
size_t decode_kac67_poll(const uint8_t* reply, size_t size, uint8_t address, Kac67PollRecord* out);

// ---- JXT ----------------------------------------------------------------------------------
constexpr size_t kJxtCardRecordSize = 16;
constexpr int32_t kJxtCardLimit = 11;
constexpr size_t kJxtPollRecordSize = 16;

struct JxtValidity {
  int32_t year, month, day, hour, minute;  // year within the century
};
// Bits 20..26 year + 48, 16..19 month, 11..15 day, 6..10 hour, 0..5 minute, each masked to
// its width.
uint32_t jxt_validity_value(const JxtValidity& v);
// The card bytes (at most 11), the card kind + 8, the validity (F0 00 00 00 unless `valid`,
// else the value high byte first), zero fill.
void build_jxt_card_record(const uint8_t* card, size_t card_length, uint8_t kind, bool valid,
                           const JxtValidity& validity, uint8_t out[kJxtCardRecordSize]);

size_t decode_jxt_poll(const uint8_t* reply, size_t size, JxtPollRecord* out);

// ---- WVK ----------------------------------------------------------------------------------
constexpr int32_t kWvkPackedDigits = 1;   // card digit mode: the card bytes as packed digits
constexpr uint8_t kWvkCodeRecord = 0x08;  // flag bit 3: two code bytes instead of a card

// The card text of a WVK record into its 20-byte slot: packed hexadecimal digits (mode 1, a
// low nibble 0xF ends the text, at most 20 digits) or the card bytes as they came.
void wvk_card_text(const uint8_t* card, size_t count, int32_t digit_mode, char out[20]);

size_t decode_wvk_poll(const uint8_t* reply, size_t size, int32_t digit_mode, WvkPollRecord* out);

constexpr size_t kMaxPollRecords = 255;

}  // namespace qelta::variants
