#include "kac/frame.h"

#include <cstring>

#include "qelta/codecs.h"

namespace qelta::kac {

namespace {

using core::Status;

constexpr size_t kAgentOffset = 3;

struct Triple {
  uint8_t a, b, c;
};

// (A, B, C) as one 24-bit value, A most significant, rotated by 4 bits.
Triple rotate_right4(Triple t) {
  // The shifts work on int, so the casts drop the nibble pushed out at the top; the neighbouring
  // byte picks it up. 12 34 56 becomes 61 23 45, and rotate_left4 turns that back.
  return {static_cast<uint8_t>(t.c << 4 | t.a >> 4), static_cast<uint8_t>(t.a << 4 | t.b >> 4),
          static_cast<uint8_t>(t.b << 4 | t.c >> 4)};
}
Triple rotate_left4(Triple t) {
  return {static_cast<uint8_t>(t.a << 4 | t.b >> 4), static_cast<uint8_t>(t.b << 4 | t.c >> 4),
          static_cast<uint8_t>(t.c << 4 | t.a >> 4)};
}

uint8_t inv(uint8_t x) { return static_cast<uint8_t>(~x); }

bool all_zero(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

}  // namespace

size_t request_size(size_t data_size, bool long_form_allowed) {
  return (long_form_allowed && data_size + 1 > kMaxShortPayload) ? data_size + kLongOverhead
                                                                 : data_size + kShortOverhead;
}

size_t build_request(const RequestHeader& header, uint8_t command, std::span<const uint8_t> data,
                     bool long_form_allowed, std::span<uint8_t> out) {
  const size_t size = request_size(data.size(), long_form_allowed);
  if (size > out.size()) return 0;
  uint8_t* f = out.data();
  f[0] = header.framing.start;
  f[1] = header.sequence;
  f[2] = header.address;
  std::memcpy(f + kAgentOffset, header.agent.data(), header.agent.size());
  f[6] = header.frame_type;
  size_t at = 7;
  const size_t length = data.size() + 1;
  if (size == data.size() + kShortOverhead) {
    // With 300 data bytes and no long form, the length 301 goes out as 45 (0x2D) with complement
    // 0xD2, while all 300 bytes still follow.
    const auto l = static_cast<uint8_t>(length);  // 8 bits wide: the read/write rule wraps
    f[at++] = inv(l);
    f[at++] = l;
  } else {
    const auto lo = static_cast<uint8_t>(length), hi = static_cast<uint8_t>(length >> 8);
    // One check byte covers both halves: length 300 is 0x012C, 0x2C ^ 0x01 gives 0x2D, so 0xD2 is
    // sent.
    f[at++] = inv(static_cast<uint8_t>(lo ^ hi));
    f[at++] = 0x00;
    f[at++] = lo;
    f[at++] = hi;
  }
  f[at++] = command;
  if (!data.empty()) std::memcpy(f + at, data.data(), data.size());
  at += data.size();
  const uint16_t crc = core::crc16_arc(f, static_cast<int32_t>(at));
  f[at++] = static_cast<uint8_t>(crc);
  f[at++] = static_cast<uint8_t>(crc >> 8);
  f[at++] = header.framing.end;
  if (!all_zero(f + kAgentOffset)) scramble_header(f, size);
  return size;
}

void scramble_header(uint8_t* frame, size_t size) {
  const uint8_t s = frame[1], c0 = frame[size - 3], c1 = frame[size - 2];
  uint8_t* h = frame + kAgentOffset;
  Triple t{static_cast<uint8_t>(h[0] ^ c0), static_cast<uint8_t>(h[1] ^ s), static_cast<uint8_t>(h[2] ^ c1)};
  t = rotate_right4(t);
  t = {static_cast<uint8_t>(t.a ^ inv(s)), static_cast<uint8_t>(t.b ^ inv(c1)), static_cast<uint8_t>(t.c ^ inv(c0))};
  t = rotate_right4(t);
  h[0] = t.a ^ c1;
  h[1] = t.b ^ c0;
  h[2] = t.c ^ s;
}

namespace {

// The descramble of the three agent bytes at `h`, keyed with the sequence byte and the CRC bytes.
void descramble_agent(uint8_t* h, uint8_t s, uint8_t c0, uint8_t c1) {
  Triple t{static_cast<uint8_t>(h[0] ^ c1), static_cast<uint8_t>(h[1] ^ c0), static_cast<uint8_t>(h[2] ^ s)};
  t = rotate_left4(t);
  t = {static_cast<uint8_t>(t.a ^ inv(s)), static_cast<uint8_t>(t.b ^ inv(c1)), static_cast<uint8_t>(t.c ^ inv(c0))};
  t = rotate_left4(t);
  h[0] = t.a ^ c0;
  h[1] = t.b ^ s;
  h[2] = t.c ^ c1;
}

}  // namespace

void descramble_header(uint8_t* frame, size_t size) {
  descramble_agent(frame + kAgentOffset, frame[1], frame[size - 3], frame[size - 2]);
}

void ReplyHeader::descramble(uint8_t* reply, size_t size) {
  if (size <= 6) return;
  if (!taken_) {
    std::memcpy(received_.data(), reply + kAgentOffset, received_.size());
    taken_ = true;
  } else {
    // An earlier pass overwrote these bytes using a key from a different frame end, so
    // descrambling starts again from the saved copy.
    std::memcpy(reply + kAgentOffset, received_.data(), received_.size());
  }
  if (!all_zero(reply + kAgentOffset)) descramble_header(reply, size);
}

void ReplyHeader::restore_and_forget(uint8_t* reply, size_t size) {
  if (taken_ && size > 6) std::memcpy(reply + kAgentOffset, received_.data(), received_.size());
  taken_ = false;
}

bool crc_closes(const uint8_t* reply, size_t size) {
  if (size < 3) return false;
  if (core::crc16_arc_matches(reply, size - 3)) return true;
  // A controller puts its own agent code, scrambled, into the header of every reply; where the
  // request carried none (the read/write transaction, a restart, a dump) the reply is not
  // descrambled, so its CRC closes only over the descrambled header. A refusal then reads as
  // the refusal it is, not as line noise.
  constexpr size_t kHeader = kAgentOffset + 3;
  if (size < kHeader + 3 || all_zero(reply + kAgentOffset)) return false;
  uint8_t header[kHeader];
  std::memcpy(header, reply, kHeader);
  descramble_agent(header + kAgentOffset, reply[1], reply[size - 3], reply[size - 2]);
  uint16_t crc = core::crc16_arc(header, static_cast<int32_t>(kHeader));
  crc = core::crc16_arc(reply + kHeader, static_cast<int32_t>(size - 3 - kHeader), crc);
  return reply[size - 3] == static_cast<uint8_t>(crc) && reply[size - 2] == static_cast<uint8_t>(crc >> 8);
}

Status map_device_status(uint8_t status_byte) {
  switch (status_byte) {
    case 0x01:
      return Status::DeviceError;
    case 0x02:
      return Status::DeviceStatus2;
    case 0x03:
      return Status::DeviceStatus3;
    case 0x04:
      return Status::DeviceStatus4;
    default:
      return Status::Ok;
  }
}

Status validate_reply(const uint8_t* reply, size_t size, uint8_t end_byte) {
  if (!crc_closes(reply, size)) return Status::Crc;
  // A closing CRC proves only 3 bytes, so this check must precede the read of byte 7.
  if (size < kShortOverhead) return Status::ShortReply;
  if (reply[size - 1] != end_byte) return Status::EndByte;
  return map_device_status(reply[7]);
}

size_t rqf_resync(uint8_t* reply, size_t size) {
  // Ten bytes without a start byte lose four and keep the last six, so the result need not begin
  // with 0x91.
  size_t drop = 0;
  while (size - drop > 6 && reply[drop] != kRqfReplyStart) ++drop;
  if (drop > 0) std::memmove(reply, reply + drop, size - drop);
  return size - drop;
}

size_t rqf_declared_size(const uint8_t* reply, size_t size, uint8_t address) {
  if (size < kShortOverhead) return size;
  uint8_t expected = 0;
  size_t frame = 0;
  if (reply[9] != 0) {
    expected = inv(reply[9]);
    frame = reply[9] + kShortOverhead;
  } else {
    expected = inv(static_cast<uint8_t>(reply[10] ^ reply[11]));
    frame = (static_cast<size_t>(reply[11]) << 8 | reply[10]) + kLongOverhead;
  }
  // The size test stands before the end-byte read to keep that index inside the reply. For L = 4
  // in 20 bytes, byte 8 must be 0xFB and byte 16 the end byte; 17 is returned.
  if (reply[2] == address && reply[8] == expected && frame <= size && reply[frame - 1] == kEndByte) return frame;
  return size;
}

std::span<const uint8_t> reply_data(const uint8_t* reply, size_t size) {
  if (size < kShortOverhead) return {};
  size_t offset = 11, count = 0;
  if (reply[9] != 0) {
    count = reply[9] - 1u;
  } else {
    if (size < kLongOverhead) return {};
    offset = 13;
    const size_t length = static_cast<size_t>(reply[11]) << 8 | reply[10];
    count = length == 0 ? 0 : length - 1;
  }
  // Comparing before subtracting avoids unsigned wrap-around: a 13-byte short reply has no room.
  // With 20 bytes and L = 8, seven are declared but six fit, so six are returned, as a view into
  // the caller's buffer.
  const size_t room = size - 3 > offset ? size - 3 - offset : 0;
  return {reply + offset, count < room ? count : room};
}

}  // namespace qelta::kac
