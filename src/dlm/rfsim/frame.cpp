/*
 * Builds request frames for the card reader and judges its replies, without touching the channel.
 * A payload is assembled in a Payload, from a request header and, for a card command, the bytes of
 * a template, and build_frame then wraps it. On the way back reply_closes decides whether to go on
 * reading, and check_reply turns the finished reply into a status.
 */
#include "dlm/rfsim/frame.h"

#include <array>
#include <cstring>

#include "qelta/codecs.h"

namespace qelta::dlm::rfsim {

using core::Status;

// For the payload A2 32 00 00, P is 4 and the XOR is 90, so the frame is 02 00 04 A2 32 00 00 90
// 03 and 9 is returned. A negative length is treated as 0 and still gives a frame.
int32_t build_frame(uint8_t* out, const uint8_t* payload, int32_t length) {
  if (length > kMaxPayload) return 0;
  const int32_t p = length > 0 ? length : 0;
  out[0] = kFrameStart;
  out[1] = 0x00;
  out[2] = static_cast<uint8_t>(p);
  if (p > 0) std::memcpy(out + 3, payload, static_cast<size_t>(p));
  out[3 + p] = core::xor_checksum(out + 3, p);
  out[4 + p] = kEndOfText;
  return p + kFrameOverhead;
}

// Q comes from the reply, so it is held against the received count before any byte it covers is
// read. With 9 bytes received, Q may be at most 4: offsets 3 to 6, then the XOR byte at 7.
bool checksum_matches(const uint8_t* reply, int32_t count) {
  if (count < kReplyResultOffset + kReplyTrailer) return false;
  const int32_t q = reply[kReplyLengthOffset];
  if (kReplyResultOffset + q > count - kReplyTrailer) return false;  // the bytes are not all here
  return reply[count - 2] == core::xor_checksum(reply + kReplyResultOffset, q);
}

bool reply_closes(const uint8_t* reply, int32_t count) {
  return checksum_matches(reply, count) && reply[count - 1] == kEndOfText;
}

Status map_status(uint8_t status) {
  switch (status) {
    case 0x01:
      return Status::NoRecords;
    case 0x05:
      return Status::Crc;
    case 0x06:
      return Status::DeviceStatus3;
    case 0x07:
      return Status::DeviceStatus4;
    default:
      return Status::Ok;  // 00 and the bytes the reader does not define
  }
}

// The order decides which error is reported: a reply cut short usually fails the checksum first,
// and NoData is left for 5 or 6 bytes whose checksum matches.
Status check_reply(const uint8_t* reply, int32_t count) {
  if (!checksum_matches(reply, count)) return Status::DeviceStatus2;
  if (count < kMinReply) return Status::NoData;
  if (reply[count - 1] != kEndOfText) return Status::EndByte;
  return map_status(reply[kReplyStatusOffset]);
}

Payload& Payload::add(std::span<const uint8_t> more) {
  // Bytes beyond the work area are dropped without a sign. A payload filled that way has size 280,
  // above kMaxPayload, so build_frame refuses it.
  for (const uint8_t b : more)
    if (size < kWorkBuffer) bytes[size++] = b;
  return *this;
}

namespace {

constexpr uint8_t kReaderClass = 0xA2;
constexpr uint8_t kConnect = 0x31, kDisconnect = 0x32, kApdu = 0x33;

// The value goes high byte first: a connect with wait 500 (0x01F4) becomes A2 31 01 F4.
Payload request(uint8_t kind, uint16_t value) {
  Payload p;
  const uint8_t bytes[] = {kReaderClass, kind, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  p.add(bytes);
  return p;
}

// In the order of the Apdu enumerators.
constexpr const char* kTemplates[] = {
    "00A4040010D1560001018003800000000100001001",
    "00A4040010D1560001018003800000000900000000",
    "00A4040010D1560001018003800000000141444632",
    "00B09A0000",
    "00D69A19",
    "00B0950A0A",
    "0084000004",
    "04B09A0004",
    "04D69A14",
    "04D69A18",
    "04D69A",
    "04D6960A",
    "04D6970A",
    "04D6980A",
    "84D400001C",
    "13020182",
    "1472010182",
    "1472020182",
    "1472030182",
};
constexpr size_t kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];
// Ties the table's length to the last enumerator. It can't notice two entries in the wrong order,
// and an enumerator added at the end must be named here.
static_assert(kTemplateCount == static_cast<size_t>(Apdu::NmKeyRecord3) + 1);

struct Converted {
  uint8_t bytes[21];  // the longest template, a SELECT
  size_t size;
};

const std::array<Converted, kTemplateCount>& converted() {
  // A local static is initialised once even when threads race for it, and it lasts for the whole
  // run, so the spans apdu returns stay valid.
  static const std::array<Converted, kTemplateCount> table = [] {
    std::array<Converted, kTemplateCount> t{};
    for (size_t i = 0; i < kTemplateCount; ++i)
      t[i].size = core::hex_pairs_to_bytes(kTemplates[i], t[i].bytes, sizeof t[i].bytes);
    return t;
  }();
  return table;
}

}  // namespace

Payload connect_payload(uint16_t wait) { return request(kConnect, wait); }
Payload disconnect_payload(uint16_t value) { return request(kDisconnect, value); }
Payload apdu_payload() {
  Payload p;
  const uint8_t bytes[] = {kReaderClass, kApdu};
  p.add(bytes);
  return p;
}

std::span<const uint8_t> apdu(Apdu which) {
  const Converted& c = converted()[static_cast<size_t>(which)];
  return {c.bytes, c.size};
}

}  // namespace qelta::dlm::rfsim
