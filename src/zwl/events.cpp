/*
 * Turns pushed frames into event records and composes their acknowledgement. For a batch,
 * decode_records asks layout_of where the records start and how many are announced, then
 * alternates decode_record and to_text_record, moving on by the size each record reports. A single
 * log can be read with the same parts, layout_of and decode_record, followed by log_address and
 * card_text. Frame reads go through bounds checks, so a short frame yields zeros, and the complete
 * flag tells those from real data.
 */
#include "zwl/events.h"

#include <cstdio>
#include <cstring>

#include "qelta/codecs.h"
#include "zwl/frame.h"

namespace qelta::zwl {
namespace {

constexpr size_t kSelectorOneRecord = 3, kSelectorNoFlags = 2;
constexpr size_t kCountOffset = 12;
constexpr uint8_t kCardEnd = 0xFF;
constexpr uint32_t kHundredsAddressLimit = 240;

uint8_t byte_at(std::span<const uint8_t> frame, size_t at) { return at < frame.size() ? frame[at] : 0; }

}  // namespace

void build_acknowledgement(uint8_t sequence, uint8_t out[kAcknowledgeSize]) {
  build_frame(kAcknowledgeCommand, nullptr, 0, out, sequence);
}

Layout layout_of(int32_t selector, std::span<const uint8_t> frame) {
  // Selector 3 has no count byte: byte 12 holds the flags, and the one record counts as soon as
  // that byte exists.
  if (selector == kSelectorOneRecord) return {13, byte_at(frame, 12), frame.size() > 12 ? 1u : 0u};
  const size_t count = frame.size() > kCountOffset ? frame[kCountOffset] : 0;
  if (selector == kSelectorNoFlags) return {14, 0, count};
  return {15, byte_at(frame, 14), count};
}

// The packed flag must come from the frame's layout, as it sets how long a card field may grow. A
// type 0 record has a fixed size; any other type has to be scanned to learn where the next record
// starts.
EventRecord decode_record(std::span<const uint8_t> frame, size_t at, bool packed) {
  EventRecord r;
  r.address_low = byte_at(frame, at);
  r.address_high = byte_at(frame, at + 1);
  uint8_t word[4];
  for (size_t i = 0; i < 4; ++i) word[i] = byte_at(frame, at + 2 + i);
  r.date_time = core::get_le32(word);
  r.type = byte_at(frame, at + 6);
  const size_t field = at + kRecordHead;
  if (r.type == 0) {
    for (size_t i = 0; i < 4; ++i) r.value[i] = byte_at(frame, field + i);
    r.size = kValueRecordSize;
  } else {
    const size_t limit = packed ? kPackedCardLimit : kRawCardLimit;
    // If the frame ends before a 0xFF, the zeros read past its end carry the scan on to the limit,
    // which pushes the size beyond the frame and leaves complete false.
    while (r.card_length < limit && byte_at(frame, field + r.card_length) != kCardEnd) {
      r.card[r.card_length] = byte_at(frame, field + r.card_length);
      ++r.card_length;
    }
    // Three card bytes and their 0xFF give 7 + 3 + 1 = 11; a full packed field gives 7 + 7 + 1 =
    // 15.
    r.size = kRecordHead + r.card_length + 1;  // the 0xFF, or the byte behind a full field
  }
  r.complete = at + r.size <= frame.size();
  return r;
}

uint32_t log_address(const EventRecord& r) {
  // High 5 and low 7 give 507; high 241 and low 7 give 241 × 256 + 7 = 61703.
  const uint32_t multiplier = r.address_high <= kHundredsAddressLimit ? 100 : 256;
  return r.address_high * multiplier + r.address_low;
}

// Pass the same packed value as to decode_record: its limit of 7 packed bytes is what keeps the
// text within 14 characters.
void card_text(const EventRecord& r, bool packed, char out[kRawCardLimit + 1]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  size_t n = 0;
  if (packed) {
    for (size_t i = 0; i < 2 * r.card_length; ++i) {
      const uint8_t b = r.card[i / 2];
      const bool low = i % 2 == 1;
      // Bytes 0x12 0x3F give "123". Only a low nibble is tested; a high nibble of 0xF is written
      // as "F".
      if (low && (b & 0x0F) == 0x0F) break;  // a filler: the text ends before it
      out[n++] = kDigits[low ? b & 0x0F : b >> 4];
    }
  } else {
    while (n < r.card_length && r.card[n] != 0) {
      out[n] = static_cast<char>(r.card[n]);
      ++n;
    }
  }
  out[n] = '\0';
}

void to_text_record(const EventRecord& r, bool packed, QeltaZwlEventRecord& out) {
  // Only one of value and card is filled below, by event type; the other stays an empty text.
  std::memset(&out, 0, sizeof out);
  if (r.type == 0)
    std::snprintf(out.value, sizeof out.value, "%02X%02X%02X%02X", r.value[0], r.value[1], r.value[2], r.value[3]);
  core::format_date_time(r.date_time, out.date_time, 0);
  if (r.type != 0) card_text(r, packed, out.card);
  // Always high × 256 + low, unlike log_address: high 0x12 and low 0x34 read "1234" here but 1852
  // there.
  std::snprintf(out.address, sizeof out.address, "%04X", r.address_high * 256u + r.address_low);
  std::snprintf(out.event_type, sizeof out.event_type, "%02X", r.type);
}

size_t decode_records(std::span<const uint8_t> frame, int32_t selector, QeltaZwlEventRecord* out) {
  const Layout layout = layout_of(selector, frame);
  const bool packed = (layout.flags & kPackedCard) != 0;
  size_t at = layout.first_record, decoded = 0;
  // The count comes from a single byte, so at most 255 entries of out are written.
  while (decoded < layout.count) {
    const EventRecord r = decode_record(frame, at, packed);
    if (!r.complete) break;  // a count that claims more than the frame holds ends the walk
    to_text_record(r, packed, out[decoded++]);
    at += r.size;
  }
  return decoded;
}

}  // namespace qelta::zwl
