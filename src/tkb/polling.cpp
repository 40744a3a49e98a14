/*
 * Turns one polling exchange into text records for the host. ksTKBPolling fetches the raw reply,
 * and decode_poll_reply then walks it record by record, since the length of a card record is known
 * only once its digits have been walked. Each decoded record fills one 70-byte slot with texts at
 * fixed offsets. The walk ends without an error at the first record that does not fit, and the
 * records before it are kept.
 */
#include "tkb/polling.h"

#include <cstdio>
#include <cstring>

#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "tkb/transaction.h"
#include "tkb_frame/frame.h"

namespace qelta::tkb {
namespace {

constexpr int32_t kShortCountOffset = 10, kLongCountOffset = 12;
constexpr uint8_t kLongestShortCount = 14;
constexpr int32_t kRecordHeader = 7;  // value, time, kind
constexpr int32_t kDataRecordSize = 11;
constexpr int32_t kMostDigits = 14;
constexpr uint8_t kDigitsEnd = 0xFF;

// Offsets of the text fields of an output record.
constexpr int32_t kDataText = 0, kTimeText = 10, kCardText = 30, kValueText = 50, kKindText = 60;

// Card digits from `at`: the digit text and how many bytes were walked, or -1 when the digits
// run past `end` before their 0xFF or their most.
int32_t walk_digits(const uint8_t* reply, int32_t at, int32_t end, bool bcd, char* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  int32_t walked = 0, length = 0;
  bool ended = false;
  const int32_t most_bytes = bcd ? kMostDigits / 2 : kMostDigits;
  // At most 7 packed or 14 plain bytes are walked. Packed 12 34 5F FF gives "12345" and a walk of
  // 3: the F nibble ends the text, the FF byte ends the walk and is not counted.
  for (; walked < most_bytes; ++walked) {
    if (at + walked >= end) return -1;
    const uint8_t b = reply[at + walked];
    if (b == kDigitsEnd) break;
    if (!bcd) {
      // A zero byte ends the text but is still walked, because the position of the next record
      // depends on the bytes passed, not on the characters kept.
      if (b == 0) ended = true;
      if (!ended) text[length++] = static_cast<char>(b);
      continue;
    }
    if (!ended) text[length++] = kHex[b >> 4];
    if ((b & 0x0F) == 0x0F) ended = true;  // an F nibble ends the text; the walk goes on
    if (!ended) text[length++] = kHex[b & 0x0F];
  }
  text[length] = '\0';
  return walked;
}

}  // namespace

PollLayout poll_layout(const uint8_t* reply, int32_t count) {
  const auto byte = [&](int32_t at) { return at < count ? reply[at] : uint8_t{0}; };
  if (byte(kShortCountOffset) <= kLongestShortCount) return {byte(kShortCountOffset), kShortCountOffset + 1};
  return {byte(kLongCountOffset), kLongCountOffset + 1};
}

int32_t decode_poll_reply(const uint8_t* reply, int32_t count, PollFlags flags, char* records) {
  // From here on the CRC and end byte are out of reach, so poll_layout reads a count position that
  // falls inside them as 0.
  const int32_t end = count - tkb_frame::kReplyTrailer;
  const PollLayout layout = poll_layout(reply, end);
  int32_t at = layout.first, decoded = 0;
  for (; decoded < layout.count && decoded < kMostPollRecords; ++decoded) {
    if (at + kRecordHeader > end) break;
    char record[kPollRecordSize] = {};
    const uint8_t kind = reply[at + 6];
    int32_t next = at + kDataRecordSize;
    if (kind == 0x00) {
      if (next > end) break;
      core::bcd_text(reply + at + kRecordHeader, 4, record + kDataText);
    } else {
      // The digits, the byte after them (normally their 0xFF), and the extra byte if flagged.
      const int32_t walked = walk_digits(reply, at + kRecordHeader, end, flags.bcd_digits, record + kCardText);
      // With a walk of 3 and the extra byte, the record takes 7 + 3 + 1 + 1 = 12 bytes. After a
      // failed walk this sum means nothing, hence the test of walked.
      next = at + kRecordHeader + walked + 1 + (flags.extra_byte ? 1 : 0);
      if (walked < 0 || next > end) break;
      if (flags.extra_byte) std::snprintf(record + kDataText, 10, "%04X", reply[next - 1]);
    }
    core::format_date_time(core::get_le32(reply + at + 2), record + kTimeText, 0);
    std::snprintf(record + kValueText, 10, "%04X", core::get_le16(reply + at));
    std::snprintf(record + kKindText, 10, "%02X", kind);
    // Copied only once complete, so a record cut short leaves the host's slot untouched.
    std::memcpy(records + static_cast<ptrdiff_t>(decoded) * kPollRecordSize, record, kPollRecordSize);
    at = next;
  }
  return decoded;
}

}  // namespace qelta::tkb

extern "C" QELTA_API int32_t QELTA_CALL ksTKBPolling(int32_t channel, int32_t address, int32_t command, char* records,
                                                     int32_t* count, int32_t bcd_digits, int32_t extra_byte,
                                                     int32_t* error_value, uint32_t timeout_ms) {
  if (!qelta::core::outputs_present(records, count)) return qelta::core::code(qelta::core::Status::MissingOutput);
  uint8_t reply[qelta::tkb::kPollReplyCapacity + 1] = {};
  int32_t reply_length = qelta::tkb::kPollReplyCapacity;
  const qelta::core::Status s =
      qelta::tkb::polling_command(qelta::core::channel_arg(channel), qelta::core::unsigned_arg(address),
                                  qelta::core::unsigned_arg(command), reply, &reply_length, error_value, timeout_ms);
  // A failed exchange returns before records or *count are written.
  if (!qelta::core::ok(s)) return qelta::core::code(s);
  *count = qelta::tkb::decode_poll_reply(reply, reply_length, {bcd_digits == 1, extra_byte == 1}, records);
  return *count == 0 ? qelta::core::code(qelta::core::Status::NoRecords) : QELTA_OK;
}
