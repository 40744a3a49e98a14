#include "qv/frame.h"

#include <cstdio>
#include <cstring>

#include "qelta/codecs.h"

namespace qelta::qv {
namespace {

constexpr int32_t kCountOffset = 10;
constexpr int32_t kLongCountOffset = 12;
constexpr uint8_t kLongCountMark = 14;  // byte 10 above this: the count is at byte 12
constexpr uint8_t kValueKind = 0x00;
constexpr int32_t kValueRecordSize = 18;
constexpr int32_t kValueFields = 9;  // record byte, time, kind, 24-bit value
constexpr int32_t kCardHeader = 6;   // record byte, time, kind
constexpr uint8_t kCardEnd = 0xFF;

// Offsets in one 72-byte text record.
constexpr size_t kValueText = 0, kTimeText = 12, kCardText = 32, kRecordByteText = 52, kKindText = 62;

// A 32-bit number as the host laid it out in memory.
uint32_t host32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// Decodes the record at `p`, of which `available` bytes were received, into `text`; returns the
// offset of the next record, or 0 when the record's fields were not received.
int32_t decode_one(const uint8_t* p, int32_t available, char* text) {
  const uint8_t kind = available > 5 ? p[5] : 0;
  if (available < kCardHeader || (kind == kValueKind && available < kValueFields)) return 0;
  std::memset(text, 0, kPollRecordSize);
  core::format_date_time(core::get_le32(p + 1), text + kTimeText, 0);
  std::snprintf(text + kRecordByteText, 10, "%02X", p[0]);
  std::snprintf(text + kKindText, 10, "%02X", kind);
  if (kind == kValueKind) {
    // The 24-bit value travels high byte first.
    std::snprintf(text + kValueText, 12, "%06X", static_cast<unsigned>(p[6] << 16 | p[7] << 8 | p[8]));
    return kValueRecordSize;
  }
  int32_t c = 0;
  while (c < kCardField && kCardHeader + c < available && p[kCardHeader + c] != kCardEnd) {
    text[kCardText + c] = static_cast<char>(p[kCardHeader + c]);
    ++c;
  }
  // The next record starts at the 0xFF that ended the card, or after the twelfth card byte.
  return kCardHeader + c;
}

}  // namespace

void write_record(uint8_t* record, uint8_t leading, const char* card, uint8_t option1, uint8_t option2,
                  const uint8_t* extra, int32_t extra_length) {
  record[0] = leading;
  if (card != nullptr) std::memcpy(record + 1, card, strnlen(card, kCardField));
  record[13] = option1;
  record[14] = option2;
  if (extra_length > 0 && extra != nullptr)
    std::memcpy(record + 15, extra, static_cast<size_t>(extra_length < kExtraBytes ? extra_length : kExtraBytes));
}

void record_from_description(const uint8_t* description, uint8_t record[kRecordSize]) {
  std::memset(record, 0, kRecordSize);
  char card[kCardField + 1] = {};
  std::memcpy(card, description + 4, kCardField);
  uint8_t extra[kExtraBytes];
  core::put_le32(extra, host32(description + 24));
  core::put_le32(extra + 4, host32(description + 28));
  write_record(record, static_cast<uint8_t>(host32(description)), card, static_cast<uint8_t>(host32(description + 16)),
               static_cast<uint8_t>(host32(description + 20)), extra, kExtraBytes);
}

void key_bytes(const uint32_t* key, uint8_t out[kKeySize]) {
  for (int i = 0; i < 3; ++i) core::put_le32(out + 4 * i, key[i]);
}

int32_t decode_poll_records(const uint8_t* reply, int32_t received, char* out) {
  if (received <= kCountOffset) return 0;
  int32_t count = reply[kCountOffset];
  int32_t at = kCountOffset + 1;
  if (count > kLongCountMark) {
    if (received <= kLongCountOffset) return 0;
    count = reply[kLongCountOffset];
    at = kLongCountOffset + 1;
  }
  int32_t decoded = 0;
  while (decoded < count && at < received) {
    const int32_t step = decode_one(reply + at, received - at, out + decoded * kPollRecordSize);
    if (step == 0) break;
    at += step;
    ++decoded;
  }
  return decoded;
}

}  // namespace qelta::qv
