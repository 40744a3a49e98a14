// The records a KAC controller stores and hands out: card records (plain, named, Z and visitor
// cards), bulk card lists, biometric user entries, the version text and the M5 dump records.
// Pure functions, bytes in, bytes out. Builders refuse input that does not fit its record and
// never write outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/status.h"

namespace qelta::kac {

// Hexadecimal digit text packed two characters a byte; an odd last digit d becomes d * 16 + 0x0F
// ("123" gives 12 3F). Writes (length + 1) / 2 bytes, fewer when the text ends (a zero) first;
// returns the count written. A negative length counts as 0.
size_t pack_hex_digits(const char* text, int32_t length, uint8_t* out);
constexpr size_t packed_size(int32_t length) { return length < 1 ? 0 : (static_cast<size_t>(length) + 1) / 2; }

// ---- Card records -------------------------------------------------------------------------
constexpr size_t kCardPartSize = 14;  // card bytes, ':', packed PIN, 0xFF fill
constexpr size_t kCardRecordSize = 16;
constexpr size_t kNamedCardRecordSize = 32;
constexpr size_t kNameSize = 16;
constexpr uint8_t kCardPinSeparator = ':';

struct CardInput {
  const uint8_t* card = nullptr;
  int32_t card_length = 0;
  const char* pin = nullptr;
  int32_t pin_length = 0;  // in characters
  const char* name = nullptr;
  int32_t name_length = 0;  // 0 or less: no name, a 16-byte record
  uint8_t byte14 = 0;
  uint8_t byte15 = 0;
};

// Bytes 0..13 of a card record. DataTooLong when the card, the PIN or the name is null with a
// length above 0; CardPinLength when the card, ':' and packed PIN exceed the 14 bytes (nothing
// is written then).
core::Status build_card_part(const CardInput& in, uint8_t out[kCardPartSize]);

// The 16-byte card record, or 32 bytes with the name (cut to 16, padded with spaces) when the
// name length is at least 1. `size` is set on success only.
core::Status build_card_record(const CardInput& in, uint8_t out[kNamedCardRecordSize], size_t& size);

// ---- Bulk card list -----------------------------------------------------------------------
constexpr size_t kBulkElementSize = 88;
constexpr int32_t kBulkCardLimit = 15;
constexpr size_t kBulkDataLimit = 1 + kBulkCardLimit * kNamedCardRecordSize;  // 481

// The data of a bulk add: the count byte and one card record per 88-byte element.
// Limit for more than 15 cards (a negative count counts as 0), CardPinLength for an element whose
// card and PIN do not fit (also a PIN text longer than its 20-byte field), DataTooLong for
// missing elements.
core::Status build_bulk_data(const uint8_t* elements, int32_t count, uint8_t out[kBulkDataLimit], size_t& size);

// ---- Z cards ------------------------------------------------------------------------------
constexpr size_t kZCardRecordSize = 8;
constexpr size_t kZCardKeySize = 5;
constexpr int32_t kZCardDigits = 10;
constexpr int32_t kZPinDigits = 4;

// Card number (at most 10 digits) into bytes 0..4, PIN (at most 4) into 5..6, byte 7; unfilled
// bytes 0xFF. DataTooLong for a null text with a length above 0, CardPinLength for longer texts.
core::Status build_z_card_record(const char* card, int32_t card_length, const char* pin, int32_t pin_length,
                                 uint8_t byte7, uint8_t out[kZCardRecordSize]);
core::Status build_z_card_key(const char* card, int32_t card_length, uint8_t out[kZCardKeySize]);

// ---- Visitor cards ------------------------------------------------------------------------
constexpr size_t kVisitorRecordSize = 32;

struct VisitorInput {
  const char* card = nullptr;  // zero-terminated, at most 14 characters
  uint8_t byte14 = 0, byte15 = 0;
  const char* first_date = nullptr;  // yyyymmdd
  const char* first_time = nullptr;  // hhmm
  const char* second_date = nullptr;
  const char* second_time = nullptr;
  uint8_t byte26 = 0;
  uint16_t value = 0;  // little-endian at 27
  uint8_t byte29 = 0;
};

core::Status build_visitor_record(const VisitorInput& in, uint8_t out[kVisitorRecordSize]);
// Visitor slots live in controller RAM, one 32-byte record a slot after a 32-byte head.
constexpr uint32_t visitor_ram_address(int32_t slot) {
  return (static_cast<uint32_t>(slot) + 1u) * static_cast<uint32_t>(kVisitorRecordSize);
}

// ---- Biometric users ----------------------------------------------------------------------
constexpr size_t kFingerTemplateSize = 386;
constexpr size_t kVeinTemplateSize = 536;
constexpr size_t kFingerElementSize = 806;
constexpr size_t kVeinElementSize = 1112;
constexpr size_t kFingerEntrySize = 806;
constexpr size_t kVeinEntrySize = 1106;
constexpr size_t kVeinOneEntrySize = 571;

enum class Biometric { Finger, Vein, VeinOne };
size_t element_size(Biometric kind);
size_t entry_size(Biometric kind);

// One user as the host hands it in: a card part, bytes 14/15, the name and the templates.
struct BiometricUser {
  CardInput card;                     // name and bytes 14/15 are taken from here as well
  const uint8_t* validity = nullptr;  // 2 bytes over card part bytes 12 and 13, or none
  const uint8_t* first = nullptr;     // template(s); the one-template vein user has `first` only
  const uint8_t* second = nullptr;
  uint8_t template_byte = 0;  // one-template vein user
};

// The element of one user (806 or 1112 bytes). DataTooLong as build_card_part; CardPinLength
// when c + 1 + packed PIN exceed the 14-byte card part, or when the PIN text alone is above 14
// characters with the card; NameLength for a name above 16.
core::Status build_biometric_element(Biometric kind, const BiometricUser& user, uint8_t* out);

// The request entry of one element (806, 1106 or 571 bytes).
void biometric_entry(Biometric kind, const uint8_t* element, uint8_t* out);

// ---- Clock texts -------------------------------------------------------------------------
constexpr size_t kClockBytes = 7;     // BCD year, month, day, day of week, hour, minute, second
constexpr size_t kDateTextSize = 10;  // "20YYMMDDW" and its terminating zero
constexpr size_t kTimeTextSize = 7;   // "HHMMSS" and its terminating zero
// The 7 clock bytes as the controllers' date and time texts. The day of week is one digit; one
// above 0x0F would need two, and the text keeps the first of them.
void clock_texts(const uint8_t clock[kClockBytes], char date[kDateTextSize], char time[kTimeTextSize]);

// ---- Version text -------------------------------------------------------------------------
constexpr size_t kVersionTextSize = 30;
constexpr size_t kVersionBytes = 7;
// "LOV-7000PK V01.05 2013/05/17" from the 7 version bytes (model code, version, BCD date).
void version_text(const uint8_t data[7], char out[kVersionTextSize]);

// ---- M5 records ---------------------------------------------------------------------------
constexpr size_t kM5RecordSize = 20;
constexpr size_t kM5LineSize = 64;  // the longest line (3-digit numbers, 13 characters) is 57
// One text line ending in CR LF; returns its length.
size_t m5_line(const uint8_t record[kM5RecordSize], char out[kM5LineSize]);

}  // namespace qelta::kac
