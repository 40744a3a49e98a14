/*
 * Turns card, visitor and biometric input into fixed-size byte records, and clock, version and M5
 * bytes into text. build_card_part is the common base: build_card_record extends it with two bytes
 * and an optional name, build_bulk_data strings such records together, and build_biometric_element
 * places the part at the head of a user element. That element is then repacked by biometric_entry,
 * so it must be built first. Nothing is kept between calls; results go to the caller's buffers,
 * and refusals come back as a Status.
 */
#include "kac/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/c_args.h"
#include "qelta/codecs.h"

namespace qelta::kac {

using core::Status;

namespace {

constexpr uint8_t kFill = 0xFF;
constexpr uint8_t kSpace = 0x20;

int32_t at_least_zero(int32_t n) { return n < 0 ? 0 : n; }

// Two hexadecimal characters at `offset` of a text read as one byte; past the text's end the
// byte is 0, so a short text never leads the read beyond its terminating zero.
uint8_t hex_pair_at(const char* text, size_t offset) {
  if (text == nullptr) return 0;
  // The scan stops at offset + 2, so only as much of the text is examined as the pair needs.
  const size_t length = strnlen(text, offset + 2);
  if (length <= offset) return 0;
  return static_cast<uint8_t>(core::parse_hex(text + offset, 2));
}

// Card, PIN and name are each either given or of length 0 (or below).
bool card_input_present(const CardInput& in) {
  return core::data_present(in.card, in.card_length) && core::data_present(in.pin, in.pin_length) &&
         core::data_present(in.name, in.name_length);
}

// Spaces go in first, so a short name is padded and a missing one leaves 16 spaces. The caller
// must have run card_input_present, since a positive length is copied without a null check.
void put_name(const CardInput& in, uint8_t* field) {
  std::memset(field, kSpace, kNameSize);
  const int32_t n = std::min<int32_t>(at_least_zero(in.name_length), static_cast<int32_t>(kNameSize));
  if (n > 0) std::memcpy(field, in.name, static_cast<size_t>(n));
}

// A missing template becomes zeros. No length comes with the source, so a given one must hold
// `size` bytes.
void put_template(const uint8_t* source, size_t size, uint8_t* field) {
  if (source != nullptr)
    std::memcpy(field, source, size);
  else
    std::memset(field, 0, size);
}

// The code is two characters plus a terminating zero; version_text compares just the two, and a
// space counts, as in "1 ".
struct Model {
  char code[3];
  const char* text;
};
constexpr Model kModels[] = {
    {"4E", "LOV-440PE"},  {"4M", "LOV-440PM"},  {"4S", "LOV-7200PS"}, {"A1", "LOV-460Px"},   {"A2", "LOV-480Px"},
    {"B1", "LOV-460PxF"}, {"B2", "LOV-480PxF"}, {"R1", "LOV-6000"},   {"R2", "LOV-7000"},    {"2G", "LOV-7000G"},
    {"2P", "LOV-7000P"},  {"2S", "LOV-7000PS"}, {"2N", "LOV-7000PN"}, {"2I", "LOV-7000PNS"}, {"1 ", "LOV-7000PK"},
};
constexpr const char* kUnknownModel = "LOV-Serial";

}  // namespace

void clock_texts(const uint8_t clock[kClockBytes], char date[kDateTextSize], char time[kTimeTextSize]) {
  constexpr size_t kDayOfWeek = 3, kHour = 4;
  date[0] = '2';
  date[1] = '0';
  core::bcd_text(clock, 3, date + 2);
  char day[3];
  core::bcd_text(clock + kDayOfWeek, 1, day);
  // 0x05 prints as "05" and gives '5'; 0x12 gives '1'. The century is fixed, so 24 05 17 05
  // becomes "202405175".
  date[8] = clock[kDayOfWeek] < 0x10 ? day[1] : day[0];
  date[9] = '\0';
  core::bcd_text(clock + kHour, 3, time);
}

size_t pack_hex_digits(const char* text, int32_t length, uint8_t* out) {
  if (text == nullptr || length < 1) return 0;
  const size_t pairs = static_cast<size_t>(length) / 2;
  const size_t n = core::hex_pairs_to_bytes(text, out, pairs);
  // The odd digit is added only when all pairs before it were converted and it is not itself the
  // end of the text. A lone "7" has no pairs and becomes 7F.
  if (n < pairs || length % 2 == 0 || text[length - 1] == '\0') return n;
  out[n] = static_cast<uint8_t>(core::parse_hex(text + length - 1, 1) * 16 + 0x0F);
  return n + 1;
}

Status build_card_part(const CardInput& in, uint8_t out[kCardPartSize]) {
  if (!card_input_present(in)) return Status::DataTooLong;
  const int32_t c = at_least_zero(in.card_length);
  const int32_t pin_chars = at_least_zero(in.pin_length);
  // Ten card bytes and a 6-digit PIN take 10 + 1 + 3 = 14 and fit; a seventh digit makes 15. The
  // separator is stored even without a PIN, so a card alone may have at most 13 bytes.
  if (static_cast<size_t>(c) + 1 + packed_size(pin_chars) > kCardPartSize) return Status::CardPinLength;
  std::memset(out, kFill, kCardPartSize);
  if (c > 0) std::memcpy(out, in.card, static_cast<size_t>(c));
  out[c] = kCardPinSeparator;
  pack_hex_digits(in.pin, pin_chars, out + c + 1);
  return Status::Ok;
}

Status build_card_record(const CardInput& in, uint8_t out[kNamedCardRecordSize], size_t& size) {
  // Built in a local buffer, so a refused card leaves the caller's record as it was.
  uint8_t record[kNamedCardRecordSize];
  const Status s = build_card_part(in, record);
  if (!core::ok(s)) return s;
  record[kCardPartSize] = in.byte14;  // bytes 14 and 15 follow the card part
  record[kCardPartSize + 1] = in.byte15;
  size = kCardRecordSize;
  if (in.name_length >= 1) {
    put_name(in, record + kCardRecordSize);
    size = kNamedCardRecordSize;
  }
  std::memcpy(out, record, size);  // a 16-byte record leaves bytes 16..31 of `out` as they were
  return Status::Ok;
}

// A bulk element: three (32-bit length, 20-byte field) pairs for card, PIN and name from 8, then
// bytes 14 and 15 in 32-bit slots.
struct BulkLayout {
  // Each 20-byte field ends where the next slot starts: 12 + 20 = 32, 36 + 20 = 56, 60 + 20 = 80.
  // The last slot ends at 88, the element size. Bytes 0 to 7 are not read.
  static constexpr size_t kCardLength = 8, kCard = 12, kPinLength = 32, kPin = 36;
  static constexpr size_t kNameLength = 56, kName = 60, kByte14 = 80, kByte15 = 84;
};

Status build_bulk_data(const uint8_t* elements, int32_t count, uint8_t out[kBulkDataLimit], size_t& size) {
  if (count > kBulkCardLimit) return Status::Limit;
  count = at_least_zero(count);
  if (count > 0 && elements == nullptr) return Status::DataTooLong;
  size_t n = 0;
  out[n++] = static_cast<uint8_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    using L = BulkLayout;
    const uint8_t* e = elements + static_cast<size_t>(i) * kBulkElementSize;
    constexpr int32_t kFieldSize = 20;  // card, PIN and name fields of an element
    CardInput in;
    in.card = e + L::kCard;
    // A length with its top bit set turns negative here and then counts as 0.
    in.card_length = static_cast<int32_t>(core::get_le32(e + L::kCardLength));
    in.pin = reinterpret_cast<const char*>(e + L::kPin);
    in.pin_length = static_cast<int32_t>(core::get_le32(e + L::kPinLength));
    in.name = reinterpret_cast<const char*>(e + L::kName);
    in.name_length = static_cast<int32_t>(core::get_le32(e + L::kNameLength));
    in.byte14 = e[L::kByte14];
    in.byte15 = e[L::kByte15];
    // The 14-byte check alone would not do: without a card, a 26-character PIN packs to 13 bytes
    // and fits, yet reading it would run past the 20-byte field. Cards over 13 bytes are refused
    // and names are cut to 16, so those stay inside their fields.
    if (in.pin_length > kFieldSize) return Status::CardPinLength;
    size_t record_size = 0;
    const Status s = build_card_record(in, out + n, record_size);
    if (!core::ok(s)) return s;
    // Records are packed without gaps, so an unnamed and a named card give 1 + 16 + 32 = 49 bytes.
    // When a later element is refused, earlier records remain in `out` but `size` is not set.
    n += record_size;
  }
  size = n;
  return Status::Ok;
}

Status build_z_card_record(const char* card, int32_t card_length, const char* pin, int32_t pin_length, uint8_t byte7,
                           uint8_t out[kZCardRecordSize]) {
  if (!core::data_present(card, card_length) || !core::data_present(pin, pin_length)) return Status::DataTooLong;
  if (card_length > kZCardDigits || pin_length > kZPinDigits) return Status::CardPinLength;
  // Unused bytes keep the fill: card "12345" and PIN "12" give 12 34 5F FF FF, then 12 FF, then
  // byte 7.
  std::memset(out, kFill, kZCardRecordSize);
  pack_hex_digits(card, card_length, out);
  pack_hex_digits(pin, pin_length, out + kZCardKeySize);
  out[kZCardRecordSize - 1] = byte7;
  return Status::Ok;
}

// Packs the card just as build_z_card_record fills its bytes 0 to 4, so the key matches the stored
// record; change both together.
Status build_z_card_key(const char* card, int32_t card_length, uint8_t out[kZCardKeySize]) {
  if (!core::data_present(card, card_length)) return Status::DataTooLong;
  if (card_length > kZCardDigits) return Status::CardPinLength;
  std::memset(out, kFill, kZCardKeySize);
  pack_hex_digits(card, card_length, out);
  return Status::Ok;
}

// The visitor record: the card text (0xFF fill), bytes 14/15, the two dates (BCD year, month,
// day), the two times (BCD hour, minute), byte 26, the value and byte 29.
struct VisitorLayout {
  static constexpr size_t kByte14 = 14, kByte15 = 15;
  static constexpr size_t kDates = 16, kDateBytes = 3;
  static constexpr size_t kTimes = 22, kTimeBytes = 2;
  static constexpr size_t kByte26 = 26, kValue = 27, kByte29 = 29;
};

Status build_visitor_record(const VisitorInput& in, uint8_t out[kVisitorRecordSize]) {
  using L = VisitorLayout;
  // Looking one character past the limit is enough to detect a text that is too long. No separator
  // is stored here, so all 14 bytes can hold card text.
  const size_t t = in.card == nullptr ? 0 : strnlen(in.card, kCardPartSize + 1);
  if (t > kCardPartSize) return Status::CardPinLength;
  std::memset(out, 0, kVisitorRecordSize);
  std::memset(out, kFill, kCardPartSize);
  if (t > 0) std::memcpy(out, in.card, t);
  out[L::kByte14] = in.byte14;
  out[L::kByte15] = in.byte15;
  const char* dates[] = {in.first_date, in.second_date};  // "yyyymmdd": the pairs after "yy"
  for (size_t d = 0; d < 2; ++d) {
    uint8_t* date = out + L::kDates + L::kDateBytes * d;
    // Reading decimal digits as hexadecimal yields BCD: "20240517" gives 24 05 17, the century
    // being skipped.
    for (size_t i = 0; i < L::kDateBytes; ++i) date[i] = hex_pair_at(dates[d], 2 + 2 * i);
  }
  const char* times[] = {in.first_time, in.second_time};  // "hhmm"
  for (size_t d = 0; d < 2; ++d) {
    uint8_t* time = out + L::kTimes + L::kTimeBytes * d;
    for (size_t i = 0; i < L::kTimeBytes; ++i) time[i] = hex_pair_at(times[d], 2 * i);
  }
  out[L::kByte26] = in.byte26;
  core::put_le16(out + L::kValue, in.value);
  out[L::kByte29] = in.byte29;
  return Status::Ok;
}

// Both vein kinds share one element size; only their entries differ.
size_t element_size(Biometric kind) { return kind == Biometric::Finger ? kFingerElementSize : kVeinElementSize; }

size_t entry_size(Biometric kind) {
  switch (kind) {
    case Biometric::Finger:
      return kFingerEntrySize;
    case Biometric::Vein:
      return kVeinEntrySize;
    case Biometric::VeinOne:
      return kVeinOneEntrySize;
  }
  return 0;
}

// A biometric element as the host hands it in: the card part (its last two bytes replaced by the
// validity when there is one), bytes 14/15, then the name and the templates; vein elements keep
// a template byte at 20 and start their name later. Its request entry keeps the first 16 bytes,
// zeroes 16/17 and packs the name and templates behind them.
struct ElementLayout {
  // The sizes follow from these offsets: 34 + 2 * 386 = 806 for finger and 40 + 2 * 536 = 1112 for
  // vein.
  static constexpr size_t kValidity = 12, kByte14 = 14, kByte15 = 15;
  static constexpr size_t kFingerName = 18, kFingerTemplates = 34;
  static constexpr size_t kVeinTemplateByte = 20, kVeinName = 24, kVeinTemplates = 40;
};
struct EntryLayout {
  static constexpr size_t kHead = 16, kZeroed = 16, kName = 18, kTemplates = 34;
  static constexpr size_t kOneTemplateByte = 34, kOneTemplate = 35;
};

Status build_biometric_element(Biometric kind, const BiometricUser& user, uint8_t* out) {
  using L = ElementLayout;
  const CardInput& in = user.card;
  if (!card_input_present(in)) return Status::DataTooLong;
  const int32_t c = at_least_zero(in.card_length);
  const int32_t p = at_least_zero(in.pin_length);
  // The PIN counts in characters here, so 4 card bytes with a 12-digit PIN are refused although
  // they would pack into 11. A 14-byte card without a PIN passes, but build_card_part then refuses
  // it for want of room for the separator.
  if (c + p > static_cast<int32_t>(kCardPartSize)) return Status::CardPinLength;
  if (in.name_length > static_cast<int32_t>(kNameSize)) return Status::NameLength;
  uint8_t part[kCardPartSize];
  const Status s = build_card_part(in, part);
  if (!core::ok(s)) return s;
  // Must follow build_card_part, which writes all 14 bytes; any PIN bytes at 12 and 13 are
  // replaced.
  if (user.validity != nullptr) {
    part[L::kValidity] = user.validity[0];
    part[L::kValidity + 1] = user.validity[1];
  }
  // Clears the gaps between fields too, and for VeinOne the unused second template.
  std::memset(out, 0, element_size(kind));
  std::memcpy(out, part, kCardPartSize);
  out[L::kByte14] = in.byte14;
  out[L::kByte15] = in.byte15;
  if (kind == Biometric::Finger) {
    put_name(in, out + L::kFingerName);
    put_template(user.first, kFingerTemplateSize, out + L::kFingerTemplates);
    put_template(user.second, kFingerTemplateSize, out + L::kFingerTemplates + kFingerTemplateSize);
  } else {
    out[L::kVeinTemplateByte] = kind == Biometric::VeinOne ? user.template_byte : 0;
    put_name(in, out + L::kVeinName);
    put_template(user.first, kVeinTemplateSize, out + L::kVeinTemplates);
    if (kind == Biometric::Vein)
      put_template(user.second, kVeinTemplateSize, out + L::kVeinTemplates + kVeinTemplateSize);
  }
  return Status::Ok;
}

void biometric_entry(Biometric kind, const uint8_t* e, uint8_t* out) {
  using E = EntryLayout;
  using L = ElementLayout;
  if (kind == Biometric::Finger) {
    std::memcpy(out, e, kFingerEntrySize);  // the element as it is, 16/17 zeroed
    out[E::kZeroed] = out[E::kZeroed + 1] = 0;
    return;
  }
  std::memcpy(out, e, E::kHead);
  out[E::kZeroed] = out[E::kZeroed + 1] = 0;
  // Moving the name from 24 to 18 closes a 6-byte gap, hence 1112 bytes in and 1106 out for Vein.
  // VeinOne puts its template byte at 34, which shifts the template to 35.
  std::memcpy(out + E::kName, e + L::kVeinName, kNameSize);
  if (kind == Biometric::Vein) {
    std::memcpy(out + E::kTemplates, e + L::kVeinTemplates, 2 * kVeinTemplateSize);
  } else {
    out[E::kOneTemplateByte] = e[L::kVeinTemplateByte];
    std::memcpy(out + E::kOneTemplate, e + L::kVeinTemplates, kVeinTemplateSize);
  }
}

void version_text(const uint8_t data[7], char out[kVersionTextSize]) {
  const char* model = kUnknownModel;
  for (const Model& m : kModels)
    if (data[0] == static_cast<uint8_t>(m.code[0]) && data[1] == static_cast<uint8_t>(m.code[1])) model = m.text;
  // The longest model text has 11 characters, and the rest takes 18 plus the terminating zero:
  // exactly 30. A longer model name would cut the date.
  std::snprintf(out, kVersionTextSize, "%s V%02X.%02X 20%02X/%02X/%02X", model, data[2], data[3], data[4], data[5],
                data[6]);
}

size_t m5_line(const uint8_t r[kM5RecordSize], char out[kM5LineSize]) {
  uint8_t t[7] = {};
  core::date_time_to_bcd(core::get_le32(r + 2), t);
  // One byte more than is copied, so the text always ends in a zero for %s; a zero inside the 13
  // bytes ends it sooner.
  char text[14] = {};
  std::memcpy(text, r + 7, 13);
  const int n = std::snprintf(out, kM5LineSize, "%02d    %02d\t 20%02X/%02X/%02X %02X:%02X:%02X    %02d    %s\r\n",
                              r[0], r[1], t[0], t[1], t[2], t[4], t[5], t[6], r[6], text);
  // snprintf returns the length it wanted, not what it wrote, so the result is held to what the
  // buffer contains.
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), kM5LineSize - 1);
}

}  // namespace qelta::kac
