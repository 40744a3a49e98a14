#include "kac/variants/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kac/frame.h"
#include "qelta/codecs.h"

namespace qelta::variants {

namespace {

using kac::ReplyLayout;

constexpr uint8_t kFill = 0xFF;
constexpr size_t kTrailer = 3;  // CRC and end byte

// One number printed into a zero-filled slot of `size` bytes, cut to the slot.
void put_number(char* slot, size_t size, const char* format, unsigned value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, format, value);
  if (n > 0) std::memcpy(slot, text, std::min(static_cast<size_t>(n), size));
}
template <size_t N>
void put_text(char (&slot)[N], const char* format, unsigned value) {
  put_number(slot, N, format, value);
}

// The records of a poll reply: the count byte and the bytes after it, within the payload.
struct PollRecords {
  size_t count;
  std::span<const uint8_t> bytes;
};
PollRecords poll_records(const uint8_t* reply, size_t size) {
  const auto payload = reply_payload(reply, size);
  if (payload.empty()) return {0, {}};
  return {payload[0], payload.subspan(1)};
}

// The date-time BCD block as "20YY/MM/DD HH:MM:SS" (KAC67) from its six BCD bytes.
void put_bcd_date_time(char (&slot)[20], const uint8_t bcd[6]) {
  char text[24];
  std::snprintf(text, sizeof text, "20%02X/%02X/%02X %02X:%02X:%02X", bcd[0], bcd[1], bcd[2], bcd[3], bcd[4], bcd[5]);
  std::memcpy(slot, text, 19);
}

}  // namespace

std::span<const uint8_t> reply_payload(const uint8_t* reply, size_t size) {
  if (size < kac::kShortOverhead) return {};
  const bool long_form = reply[ReplyLayout::kLength] == 0;
  if (long_form && size < kac::kLongOverhead) return {};
  const size_t offset = long_form ? ReplyLayout::kLongData - 1 : ReplyLayout::kPayload;
  const size_t length = long_form ? core::get_le16(reply + ReplyLayout::kLongLength) : reply[ReplyLayout::kLength];
  const size_t room = size - kTrailer > offset ? size - kTrailer - offset : 0;
  return {reply + offset, std::min(length, room)};
}

// ---- KAC67 --------------------------------------------------------------------------------

void build_kac67_card_record(const uint8_t* card, size_t card_length, const char* pin, int32_t pin_length,
                             uint8_t out[kKac67CardRecordSize]) {
  constexpr size_t kCard = 1, kPin = 11;
  std::memset(out, kFill, kKac67CardRecordSize);
  if (card_length > 0) std::memcpy(out + kCard, card, card_length);
  if (pin == nullptr || pin_length < 1) return;
  uint16_t value = 0;  // the low 16 bits of the decimal number, however long it is
  for (int32_t i = 0; i < pin_length && pin[i] >= '0' && pin[i] <= '9'; ++i)
    value = static_cast<uint16_t>(value * 10 + (pin[i] - '0'));
  core::put_be16(out + kPin, value);
}

void build_kac67_card_key(const uint8_t* card, size_t card_length, uint8_t out[kKac67CardKeySize]) {
  std::memset(out, kFill, kKac67CardKeySize);
  if (card_length > 0) std::memcpy(out, card, card_length);
}

const char* kac67_model(uint8_t code) {
  static constexpr const char* kModels[] = {"LOV-670PM", "LOV-670PE", "LOV-150PM", "LOV-150PE",
                                            nullptr,     "TEP-500",   "LOV-420P",  "LOV-420PE",
                                            "LOV-320PM", "LOV-320PE", "LOV-430PM", "LOV-430PE"};
  return code < std::size(kModels) ? kModels[code] : nullptr;
}

core::Status kac67_version_text(uint8_t model, uint8_t major, uint8_t minor, char out[kKac67VersionTextSize]) {
  const char* text = kac67_model(model);
  if (text == nullptr) return core::Status::UnknownModel;
  std::snprintf(out, kKac67VersionTextSize, "%s V%02X.%02X", text, major, minor);
  return core::Status::Ok;
}

size_t decode_kac67_poll(const uint8_t* reply, size_t size, uint8_t address, Kac67PollRecord* out) {
  // A short record: 0x00 and a 16-bit value. An event record: a byte not 0, n card bytes in the
  // high nibble, the event bits, six BCD date-time bytes, the card bytes.
  constexpr size_t kShortRecord = 3, kEventFixed = 9, kFlag = 1, kEvent = 2, kDateTime = 3;
  static constexpr unsigned kEventCodes[8] = {7, 1, 107, 101, 17, 11, 117, 111};
  const PollRecords records = poll_records(reply, size);
  const auto bytes = records.bytes;
  size_t at = 0, decoded = 0;
  while (decoded < records.count && at < bytes.size()) {
    const uint8_t* r = bytes.data() + at;
    const size_t left = bytes.size() - at;
    Kac67PollRecord& text = out[decoded];
    if (r[0] == 0x00) {
      if (left < kShortRecord) break;
      std::memset(&text, 0, sizeof text);
      put_text(text.code, "%04X", core::get_le16(r + 1));
      at += kShortRecord;
    } else {
      const size_t cards = r[kFlag] >> 4;
      if (left < kEventFixed + cards) break;
      std::memset(&text, 0, sizeof text);
      put_text(text.code, "%04d", kEventCodes[r[kEvent] & 0x07]);
      put_bcd_date_time(text.date_time, r + kDateTime);
      std::memcpy(text.card, r + kEventFixed, cards);
      at += kEventFixed + cards;
    }
    put_text(text.address, "%04X", address);
    put_text(text.address_again, "%04X", address);
    ++decoded;
  }
  return decoded;
}

// ---- JXT ----------------------------------------------------------------------------------

uint32_t jxt_validity_value(const JxtValidity& v) {
  const auto field = [](int32_t value, unsigned bits, unsigned shift) {
    return (static_cast<uint32_t>(value) & ((1u << bits) - 1)) << shift;
  };
  return field(v.year + 48, 7, 20) | field(v.month, 4, 16) | field(v.day, 5, 11) | field(v.hour, 5, 6) |
         field(v.minute, 6, 0);
}

void build_jxt_card_record(const uint8_t* card, size_t card_length, uint8_t kind, bool valid,
                           const JxtValidity& validity, uint8_t out[kJxtCardRecordSize]) {
  constexpr uint8_t kKindOffset = 8;
  constexpr uint8_t kAlwaysValid[4] = {0xF0, 0x00, 0x00, 0x00};
  std::memset(out, 0, kJxtCardRecordSize);
  if (card_length > 0) std::memcpy(out, card, card_length);
  out[card_length] = static_cast<uint8_t>(kind + kKindOffset);
  uint8_t* v = out + card_length + 1;
  if (valid)
    core::put_be32(v, jxt_validity_value(validity));
  else
    std::memcpy(v, kAlwaysValid, sizeof kAlwaysValid);
}

size_t decode_jxt_poll(const uint8_t* reply, size_t size, JxtPollRecord* out) {
  // Event byte, a byte not read, the packed date-time word, 10 data bytes.
  constexpr size_t kEvent = 0, kDateTime = 2, kData = 6, kDataSize = 10;
  const PollRecords records = poll_records(reply, size);
  const size_t whole = records.bytes.size() / kJxtPollRecordSize;
  const size_t count = std::min(records.count, whole);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = records.bytes.data() + i * kJxtPollRecordSize;
    JxtPollRecord& text = out[i];
    std::memset(&text, 0, sizeof text);
    put_text(text.event, "%02X", r[kEvent]);
    char date[20];
    core::format_date_time(core::get_le32(r + kDateTime), date, 0);
    std::memcpy(text.date_time, date, 19);
    std::memcpy(text.data, r + kData, kDataSize);
    put_text(text.address, "%04X", reply[ReplyLayout::kAddress]);
  }
  return count;
}

// ---- WVK ----------------------------------------------------------------------------------

void wvk_card_text(const uint8_t* card, size_t count, int32_t digit_mode, char out[20]) {
  constexpr size_t kSlot = 20;
  if (digit_mode != kWvkPackedDigits) {
    std::memcpy(out, card, std::min(count, kSlot));
    return;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < 2 * count && i < kSlot; ++i) {
    const uint8_t byte = card[i / 2];
    const uint8_t digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (i % 2 == 1 && digit == 0x0F) return;  // filler: the text ends
    out[i] = kDigits[digit];
  }
}

size_t decode_wvk_poll(const uint8_t* reply, size_t size, int32_t digit_mode, WvkPollRecord* out) {
  // m, the flags, the event code, the packed date-time word, then the card bytes and three
  // pairs, or two code bytes.
  constexpr size_t kFlags = 1, kEvent = 2, kDateTime = 3, kBody = 7, kPairs = 3;
  const PollRecords records = poll_records(reply, size);
  const auto bytes = records.bytes;
  size_t at = 0, decoded = 0;
  while (decoded < records.count && at < bytes.size()) {
    const uint8_t* r = bytes.data() + at;
    const size_t extent = 1 + static_cast<size_t>(r[0]);
    const size_t left = bytes.size() - at;
    if (left < kBody) break;
    const uint8_t flags = r[kFlags];
    const bool code_record = (flags & kWvkCodeRecord) != 0;
    const size_t cards = flags >> 4;
    const size_t fields = kBody + (code_record ? 2 : cards + 2 * kPairs);
    if (extent > left || fields > left) break;  // every byte it takes was received

    WvkPollRecord& text = out[decoded];
    std::memset(&text, 0, sizeof text);
    if (code_record) {
      core::bcd_text(r + kBody, 2, text.code);  // "%02X" of each code byte
    } else {
      std::memcpy(text.code, "00", 2);
      put_number(text.code + 2, 3, "%02X", r[kEvent]);
    }
    uint8_t bcd[7] = {};
    core::date_time_to_bcd(core::get_le32(r + kDateTime), bcd);
    const uint8_t order[6] = {bcd[0], bcd[1], bcd[2], bcd[4], bcd[5], bcd[6]};
    text.date_time[0] = '2';
    text.date_time[1] = '0';
    core::bcd_text(order, 6, text.date_time + 2);
    put_text(text.address, "%04X", reply[ReplyLayout::kAddress]);
    put_text(text.door, "%04X", ((flags >> 1) & 0x03u) + 1);
    if (!code_record) {
      if (cards > 0) wvk_card_text(r + kBody, cards, digit_mode, text.card);
      const uint8_t* pairs = r + kBody + cards;
      for (size_t p = 0; p < kPairs; ++p) core::bcd_text(pairs + 2 * p, 2, text.pairs[p]);
    }
    at += extent;
    ++decoded;
  }
  return decoded;
}

}  // namespace qelta::variants
