#include "dlm/frame.h"

#include <cstdio>
#include <cstring>

#include "qelta/codecs.h"

namespace qelta::dlm {

using core::Status;

int32_t build_request(uint8_t* out, uint32_t address, Kind kind, uint32_t command, const uint8_t* data,
                      int32_t data_length) {
  if (data_length > kMaxData) return 0;
  const int32_t n = data_length > 0 ? data_length : 0;
  const auto l = static_cast<uint8_t>(n + 1);
  out[0] = kStartByte;
  out[1] = kind == Kind::Read ? 0x01 : 0x00;
  out[2] = static_cast<uint8_t>(address);
  out[3] = 0x00;
  out[4] = static_cast<uint8_t>(kind);
  out[5] = static_cast<uint8_t>(~l);
  out[6] = l;
  out[7] = static_cast<uint8_t>(command);
  if (n > 0) std::memcpy(out + 8, data, static_cast<size_t>(n));
  out[8 + n] = kEndOfText;
  const uint16_t crc = core::crc16_arc(out, 9 + n);
  out[9 + n] = static_cast<uint8_t>(crc & 0xFF);
  out[10 + n] = static_cast<uint8_t>(crc >> 8);
  return n + kRequestOverhead;
}

bool reply_closes(const uint8_t* reply, size_t count) {
  return count >= 2 && core::crc16_arc_matches(reply, count - 2);
}

Status map_status(uint8_t status) {
  switch (status) {
    case 0x01:
      return Status::DeviceError;
    case 0x02:
      return Status::DeviceStatus2Shared;
    case 0x03:
      return Status::DeviceStatus3;
    case 0x04:
      return Status::DeviceStatus4;
    case 0x05:
      return Status::DataTooLong;
    default:
      return Status::Ok;  // 00 and the bytes the reader does not define
  }
}

Status check_reply(const uint8_t* reply, int32_t count) {
  // This test guards the two reads below: with 11 bytes or more both offsets lie inside the reply.
  if (count < kMinReply) return Status::NoData;
  if (reply[count - kReplyTrailer] != kEndOfText) return Status::EndByte;
  return map_status(reply[kReplyStatusOffset]);
}

// On false the entry may be partly filled, so use it only after true.
bool decode_poll_entry(const uint8_t* reply, int32_t pos, int32_t end, PollEntry& entry) {
  constexpr int32_t kTypeOffset = 3;
  constexpr uint8_t kEvent = 0x00, kCard = 0x05;
  entry = PollEntry{};
  if (pos + kTypeOffset + 2 > end) return false;  // the type and the first body byte
  const uint8_t* q = reply + pos;
  switch (q[kTypeOffset]) {
    case kEvent:
      entry.length = 6;
      if (pos + entry.length > end) return false;
      // Low byte first: 0x34 0x12 gives 0x1234.
      entry.key = static_cast<uint16_t>(q[4] | (q[5] << 8));
      return true;
    case kCard: {
      const uint8_t subtype = q[4];
      entry.key = subtype;
      if (subtype == 0x01 || subtype == 0x02 || subtype == 0x05) {
        // The length byte q[5] must lie before end before it is read.
        if (pos + 6 > end) return false;
        entry.card_length = q[5] < kCardDataLimit ? q[5] : kCardDataLimit;
        entry.card = q + 6;
        entry.length = 6 + entry.card_length;
      } else {
        entry.length = 7;
      }
      // Card bytes are bounded only here: n = 4 at pos 10 takes 10 bytes, so end must be at least
      // 20.
      return pos + entry.length <= end;
    }
    default:
      return false;
  }
}

namespace {
// Keeps each clock field to the digits its slot of the time text has.
unsigned field(int value, unsigned limit) { return static_cast<unsigned>(value) % limit; }
}  // namespace

void fill_poll_record(const PollEntry& entry, uint32_t address, const core::LocalTime& time, DlmPollRecord& out) {
  std::memset(&out, 0, sizeof out);
  std::snprintf(out.time, sizeof out.time, "%04u/%02u/%02u %02u:%02u:%02u", field(time.year, 10000),
                field(time.month, 100), field(time.day, 100), field(time.hour, 100), field(time.minute, 100),
                field(time.second, 100));
  if (entry.card_length > 0) std::memcpy(out.card, entry.card, static_cast<size_t>(entry.card_length));
  std::snprintf(out.address, sizeof out.address, "%04X", address & 0xFFu);
  std::snprintf(out.key, sizeof out.key, "%04X", static_cast<unsigned>(entry.key));
}

}  // namespace qelta::dlm
