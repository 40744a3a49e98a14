// KAC event polling: the polling exchange export and the event record decoder.
#include "kac/polling.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/c_args.h"
#include "core/exchange.h"
#include "kac/frame.h"
#include "kac/transaction.h"
#include "qelta/codecs.h"

namespace qelta::kac {

namespace {

constexpr uint8_t kNoCardFlag = 0x08;  // record without card bytes: bytes 7 and 8 are shown
constexpr size_t kRecordFixed = 7;     // length, flag, event, 4 date-time bytes
constexpr size_t kCardField = 20;

void hex2(char* out, uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  std::memcpy(out, text, 2);
}

void hex4(char* out, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  std::memcpy(out, text, 4);
}

// One record of `extent` bytes (1 + its length byte) into a text record. False when the
// record would take bytes beyond its extent.
bool decode_record(const uint8_t* rec, size_t extent, uint8_t format, uint8_t address, KacPollRecord& out) {
  if (extent < kRecordFixed) return false;
  const uint8_t flag = rec[1];
  const bool no_card = (flag & kNoCardFlag) != 0;
  size_t cards = flag >> 4;
  const size_t card_start = format == 3 ? 8 : 7;
  // The cap comes before the extent check, so flag 0xF0 in format 1 asks for 7 + 10 = 17 bytes,
  // while another format with that flag needs its 15 card bytes too.
  if (format == 1) cards = std::min<size_t>(cards, 10);
  if (no_card) {
    if (extent < 9) return false;
  } else if (cards > 0 && card_start + cards > extent) {
    return false;
  }

  // Cleared only after the extent checks, so a refused record leaves `out` untouched. Text fields
  // not filled below stay zero bytes.
  std::memset(&out, 0, sizeof out);
  if (no_card) {
    hex2(out.head, rec[7]);
    hex2(out.event, rec[8]);
  } else {
    // With no card bytes the head stays zero bytes, which differs from the text "00".
    if (cards > 0) {
      if (format == 3) {
        hex2(out.head, rec[7]);
      } else {
        std::memcpy(out.head, "00", 2);
      }
    }
    hex2(out.event, rec[2]);
  }
  char date[20];
  core::format_date_time(core::get_le32(rec + 3), date, 0);
  std::memcpy(out.date_time, date, sizeof out.date_time);

  if (!no_card && cards > 0) {
    const uint8_t* card = rec + card_start;
    // Ten card bytes ending in two zeros hold a big-endian number in the first eight: 00 00 00 00
    // 00 00 01 02 is 258, shown zero-padded to 20 digits. The largest 64-bit value also has 20
    // digits, so it fits. Other cards are copied as raw bytes.
    if (format == 1 && cards == 10 && card[8] == 0 && card[9] == 0) {
      uint64_t number = 0;
      for (size_t i = 0; i < 8; ++i) number = number << 8 | card[i];
      char text[kCardField + 1];
      std::snprintf(text, sizeof text, "%020" PRIu64, number);
      std::memcpy(out.card, text, kCardField);
    } else {
      std::memcpy(out.card, card, std::min(cards, kCardField));
    }
  }
  hex4(out.address, address);
  // Flag 0x25 gives door 6 in format 2 (low three bits, 5 + 1) and door 3 otherwise (bits 1 and 2,
  // 2 + 1).
  const unsigned door = format == 2 ? (flag & 0x07u) + 1 : ((flag >> 1) & 0x03u) + 1;
  hex4(out.door, door);
  return true;
}

}  // namespace

size_t decode_poll_records(const uint8_t* reply, size_t size, uint8_t record_format, KacPollRecord* out) {
  using L = ReplyLayout;
  if (size < kShortOverhead) return 0;
  // The smaller bound wins, so a large length byte cannot lead the walk past the bytes received or
  // into the last three.
  const size_t payload_end = std::min<size_t>(L::kPayload + reply[L::kLength], size - 3);
  const size_t count = reply[L::kPayload];  // a poll's payload starts with the record count
  size_t at = L::kPayload + 1, decoded = 0;
  while (decoded < count && at < payload_end) {
    // The length byte does not count itself: 6 means 7 bytes, the shortest record decode_record
    // accepts. A length of 0 is refused there, which ends the walk.
    const size_t extent = 1 + static_cast<size_t>(reply[at]);
    if (extent > payload_end - at) break;
    if (!decode_record(reply + at, extent, record_format, reply[L::kAddress], out[decoded])) break;
    ++decoded;
    at += extent;
  }
  return decoded;
}

}  // namespace qelta::kac

namespace {

using namespace qelta;
using core::code;
using core::Status;

constexpr uint8_t kListenOnlyOption = 0x10;

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL kacPollingCommand(int32_t address, int32_t command, int32_t mode, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms) {
  if (!core::outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  try {
    return code(kac::polling_command(core::channel_arg(channel), core::low8(address), core::low8(command),
                                     core::low8(mode), kac::reply_of(reply, *reply_length), timeout_ms));
  } catch (...) {
    return QELTA_ERR_POLL_FAULT;
  }
}

QELTA_API int32_t QELTA_CALL kacPolling(int32_t address, int32_t command, KacPollRecord* records, int32_t* record_count,
                                        int32_t channel, uint32_t timeout_ms, int32_t options) {
  if (!core::outputs_present(records, record_count)) return QELTA_ERR_MISSING_OUTPUT;
  try {
    if (const Status s = core::clear(core::channel_arg(channel)); !core::ok(s)) return code(s);
    std::array<uint8_t, kac::kReplyBufferSize> reply{};
    int32_t length = kac::kReplyCapacity;
    const auto format = static_cast<uint8_t>(options & 0x0F);
    // Format 3 wins over listening: options 0x13 poll with the alternative frame, 0x11 only
    // listen. The upper four bits must equal 0x10 exactly, so 0x31 polls with mode 0.
    const uint8_t mode = format == 3                             ? kac::kPollAlternative
                         : (options & 0xF0) == kListenOnlyOption ? kac::kPollListenOnly
                                                                 : uint8_t{0};
    const int32_t polled = kacPollingCommand(address, command, mode, reply.data(), &length, channel, timeout_ms);
    if (polled != QELTA_OK) return polled;
    // The least payload is the count byte plus one 7-byte record. Below it the caller's record
    // count is left as it was; above it, a malformed first record still returns QELTA_OK with a
    // count of 0.
    if (reply[kac::ReplyLayout::kLength] < kac::kPollPayloadLeast) return QELTA_ERR_NO_RECORDS;
    const size_t decoded = kac::decode_poll_records(reply.data(), static_cast<size_t>(length), format, records);
    *record_count = static_cast<int32_t>(decoded);
    return QELTA_OK;
  } catch (...) {
    return QELTA_ERR_DECODE_FAULT;
  }
}

}  // extern "C"
