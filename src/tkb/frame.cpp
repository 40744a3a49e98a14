/*
 * Builds the TKB request frames and reads the closing bytes, status and error value of replies.
 * Poll and restart requests are build_request calls without data, so the layout and CRC are laid
 * down in one place. The functions keep no state and check no buffer size: the caller supplies
 * room for the data plus 13 bytes.
 */
#include "tkb/frame.h"

#include <cstring>

#include "qelta/codecs.h"

namespace qelta::tkb {

int32_t build_request(uint8_t* out, uint32_t address, uint8_t kind, uint32_t command,
                      const uint8_t* data, int32_t length) {
  // Counts the command byte plus the data, low byte only, and travels after its complement: 4 data
  // bytes give FA 05.
  const auto l = static_cast<uint8_t>(length + 1);
  out[0] = kStartByte;
  out[1] = 0x00;
  out[2] = static_cast<uint8_t>(address);
  out[3] = static_cast<uint8_t>(address >> 8);
  out[4] = 0x00;
  out[5] = 0x00;
  out[6] = kind;
  out[7] = static_cast<uint8_t>(~l);
  out[8] = l;
  out[9] = static_cast<uint8_t>(command);
  if (length > 0) std::memcpy(out + 10, data, static_cast<size_t>(length));
  const int32_t body = 10 + (length > 0 ? length : 0);
  const uint16_t crc = core::crc16_arc(out, body);
  out[body] = static_cast<uint8_t>(crc);
  out[body + 1] = static_cast<uint8_t>(crc >> 8);
  out[body + 2] = kEndByte;
  return body + 3;
}

int32_t build_poll_request(uint8_t out[kPollRequestSize], uint32_t address, uint32_t command) {
  return build_request(out, address, kPollKind, command, nullptr, 0);
}

// The mask leaves the high address byte 00: 0x1234 goes out as 34 00.
int32_t build_restart_request(uint8_t out[kPollRequestSize], uint32_t address) {
  return build_request(out, address & 0xFFu, kRestartKind, 0x00, nullptr, 0);
}

bool crc_closes(const uint8_t* reply, int32_t count) {
  return count >= 3 && core::crc16_arc_matches(reply, static_cast<size_t>(count - 3));
}

bool ends_frame(const uint8_t* reply, int32_t count) {
  return count > 0 && reply[count - 1] == kEndByte;
}

core::Status map_status(uint8_t status_byte, StatusColumn column) {
  using core::Status;
  switch (status_byte) {
    case 0x00:
      return Status::Ok;
    case 0x01:
      return Status::DeviceError;
    case 0x02:
      return column == StatusColumn::Typed ? Status::DeviceStatus2Shared : Status::DeviceStatus2;
    case 0x03:
      return Status::DeviceStatus3;
    case 0x04:
      return Status::DeviceStatus4;
    default:
      return Status::Ok;
  }
}

// Little-endian; a reply too short to hold both bytes gives 0.
uint16_t error_value(const uint8_t* reply, int32_t count) {
  if (count < kReplyDataOffset + 2) return 0;
  return static_cast<uint16_t>(reply[10] | (reply[11] << 8));
}

}  // namespace qelta::tkb
