// The KAC frame: request building, the agent-code header scramble, and reply checks. Pure
// functions on byte buffers; no I/O, no state.
//
// Request, short form (L = command byte + data bytes <= 255):
//   start seq addr a0 a1 a2 type ~L L cmd data.. crcLo crcHi end          (n + 13 bytes)
// Long form (L > 255):
//   start seq addr a0 a1 a2 type ~(Llo^Lhi) 00 Llo Lhi cmd data.. crcLo crcHi end   (n + 15)
// The CRC-16/ARC covers everything before it with the agent bytes in clear; the agent bytes are
// then scrambled with the CRC and sequence bytes, unless all three are 0.
// Replies: start seq addr a0 a1 a2 x status ~L L payload.. crcLo crcHi end, or the long form
// with byte 9 = 0 and L little-endian in bytes 10, 11 (payload from 12).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/status.h"

namespace qelta::kac {

constexpr uint8_t kStartByte = 0x19;
constexpr uint8_t kEndByte = 0x03;
constexpr uint8_t kAltStartByte = 0x59;  // protocol value 2
constexpr uint8_t kAltEndByte = 0x07;
constexpr int32_t kAltProtocol = 2;
constexpr uint8_t kRqfReplyStart = 0x91;

// Where a reply keeps its fields: the agent bytes (descrambled) at 3..5, the status byte at 7,
// the short-form length L at 9 (0 marks the long form, L then little-endian at 10..11), the
// payload from 10 (short) or 12 (long): the command echo, then the command data.
struct ReplyLayout {
  static constexpr size_t kAddress = 2, kAgent = 3, kStatus = 7, kLength = 9;
  static constexpr size_t kPayload = 10, kData = 11;
  static constexpr size_t kLongLength = 10, kLongData = 13;
};

constexpr size_t kShortOverhead = 13;  // frame bytes around the payload, short form
constexpr size_t kLongOverhead = 15;
constexpr size_t kMaxShortPayload = 255;

// Frame types (request byte 6).
constexpr uint8_t kTypeRead = 0x00;
constexpr uint8_t kTypeWrite = 0x01;
constexpr uint8_t kTypeReadWrite = 0x02;
constexpr uint8_t kTypePoll = 0x10;
constexpr uint8_t kTypePollAlt = 0x1F;
constexpr uint8_t kTypeRestart = 0x11;

struct Framing {
  uint8_t start;
  uint8_t end;
};
// 0x59/0x07 for protocol value 2, else 0x19/0x03.
constexpr Framing framing_for(int32_t protocol_value) {
  return protocol_value == kAltProtocol ? Framing{kAltStartByte, kAltEndByte} : Framing{kStartByte, kEndByte};
}

using AgentBytes = std::array<uint8_t, 3>;

struct RequestHeader {
  Framing framing;
  uint8_t sequence;
  uint8_t address;
  AgentBytes agent;  // in clear; all 0 sends no agent code
  uint8_t frame_type;
};

// Size of the request for `data_size` data bytes: short form when 1 + data_size <= 255 or when
// the long form is not allowed.
size_t request_size(size_t data_size, bool long_form_allowed);

// Builds the finished (scrambled) request into `out` and returns its size, or 0 when it does not
// fit `out`. Without `long_form_allowed` the short form is always used and L is 8 bits wide:
// (data size + 1) mod 256, the read/write transaction's rule.
size_t build_request(const RequestHeader& header, uint8_t command, std::span<const uint8_t> data,
                     bool long_form_allowed, std::span<uint8_t> out);

// The header scramble of a finished request of `size` bytes (size >= 6): bytes 3..5 are
// replaced, keyed with byte 1 and the CRC bytes at size-3 and size-2. descramble_header is its
// inverse, for replies. Neither looks at whether the bytes are 0; callers decide.
void scramble_header(uint8_t* frame, size_t size);
void descramble_header(uint8_t* frame, size_t size);

// The reply header as it arrived: the transactions descramble bytes 3..5 in place again each
// time more bytes came (the key depends on where the CRC now stands), so they keep the bytes as
// received. The copy is taken the first time more than 6 bytes are in hand.
class ReplyHeader {
 public:
  // Restores bytes 3..5 as received and, unless all 0, descrambles them for a reply of `size`.
  void descramble(uint8_t* reply, size_t size);
  // Puts bytes 3..5 back as received (before the RQF transaction moves the frame), then
  // forgets the copy so that it is taken anew from the new start.
  void restore_and_forget(uint8_t* reply, size_t size);

 private:
  bool taken_ = false;
  AgentBytes received_{};
};

// Whether bytes size-3 and size-2 hold the CRC of bytes 0..size-4, as the bytes stand or, when
// bytes 3..5 are not all 0, with those descrambled (a controller's code in the header of a reply
// that is not descrambled in place). False below 3 bytes.
bool crc_closes(const uint8_t* reply, size_t size);

// The device status byte (reply offset 7) as a status code: 0x01 1001, 0x02 1106, 0x03 1007,
// 0x04 1008, anything else success.
core::Status map_device_status(uint8_t status_byte);

// Reply checks after the re-reads: 1006 when the CRC does not close (fewer than 3 bytes
// included), then 1103 below 13 bytes, 1005 when the last byte is not `end_byte`, then the
// mapped status byte. The caller reports the length unless the result is 1006.
core::Status validate_reply(const uint8_t* reply, size_t size, uint8_t end_byte);

// RQF resynchronisation: drops leading bytes until reply[0] is 0x91 or no more than 6 bytes
// remain, moving the rest to the start of the buffer. Returns the new size.
size_t rqf_resync(uint8_t* reply, size_t size);

// RQF cut: with at least 13 bytes, when byte 2 is `address`, byte 8 the complement the length
// form asks for, and the declared frame (L + 13 or L + 15 bytes) fits in `size` and ends with
// 0x03, returns the declared frame length; otherwise `size`.
size_t rqf_declared_size(const uint8_t* reply, size_t size, uint8_t address);

// The data of a reply after its command echo: short form from offset 11, byte 9 - 1 bytes; long
// form (byte 9 = 0) from offset 13, L - 1 bytes. Bounded by the bytes before the CRC; empty when
// the reply is too short to hold a payload.
std::span<const uint8_t> reply_data(const uint8_t* reply, size_t size);

}  // namespace qelta::kac
