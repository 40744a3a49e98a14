#include "tkb_frame/frame.h"

#include <algorithm>
#include <cstring>

#include "qelta/codecs.h"

namespace qelta::tkb_frame {

int32_t build_request(uint8_t* out, uint32_t address, uint8_t kind, uint32_t command, const uint8_t* data,
                      int32_t length) {
  // Wraps for long requests: 300 data bytes give 301 modulo 256 = 45, so 0x2D is sent with its
  // complement 0xD2.
  const auto l = static_cast<uint8_t>(length + 1);
  out[0] = kStartByte;
  out[1] = 0x00;
  core::put_le16(out + 2, address);
  out[4] = 0x00;
  out[5] = 0x00;
  out[6] = kind;
  out[7] = static_cast<uint8_t>(~l);
  out[8] = l;
  out[9] = static_cast<uint8_t>(command);
  if (length > 0) std::memcpy(out + 10, data, static_cast<size_t>(length));
  const int32_t body = 10 + (length > 0 ? length : 0);
  // Taken only once every header and data byte is in place; a field changed after this leaves a
  // CRC that no longer matches.
  const uint16_t crc = core::crc16_arc(out, body);
  core::put_le16(out + body, crc);
  out[body + 2] = kEndByte;
  return body + 3;
}

int32_t build_poll_request(uint8_t out[kPollRequestSize], uint32_t address, uint32_t command) {
  return build_request(out, address, kPollKind, command, nullptr, 0);
}

int32_t build_restart_request(uint8_t out[kPollRequestSize], uint32_t address) {
  return build_request(out, address & 0xFFu, kRestartKind, 0x00, nullptr, 0);
}

bool crc_closes(const uint8_t* reply, size_t count) { return count >= 3 && core::crc16_arc_matches(reply, count - 3); }

bool ends_frame(const uint8_t* reply, int32_t count) { return count > 0 && reply[count - 1] == kEndByte; }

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

uint16_t error_value(const uint8_t* reply, int32_t count) {
  if (count < kReplyDataOffset + 2) return 0;
  return core::get_le16(reply + kReplyDataOffset);
}

// A 20-byte reply holds 20 - 3 - 10 = 7 data bytes.
int32_t data_received(int32_t count) { return std::max(0, count - kReplyTrailer - kReplyDataOffset); }

core::Status unpack(Unpack how, int32_t field_size, core::Status missing, const uint8_t* reply, int32_t count,
                    uint8_t* out, int32_t* out_length) {
  switch (how) {
    case Unpack::Nothing:
      break;
    case Unpack::Counted: {
      // `out` needs room for 4 bytes even when fewer are announced.
      std::memset(out, 0, 4);
      const int32_t announced = count > kReplyCountOffset ? reply[kReplyCountOffset] : 0;
      const int32_t n = std::min(announced, data_received(count));
      std::memcpy(out, reply + kReplyDataOffset, static_cast<size_t>(n));
      *out_length = n;
      break;
    }
    case Unpack::Field:
      // Tested before the copy, so `out` stays untouched when the field is incomplete.
      if (data_received(count) < field_size) return missing;
      std::memcpy(out, reply + kReplyDataOffset, static_cast<size_t>(field_size));
      break;
  }
  return core::Status::Ok;
}

bool unpack_outputs_present(Unpack how, const uint8_t* out, const int32_t* out_length) {
  switch (how) {
    case Unpack::Nothing:
      return true;
    case Unpack::Counted:
      return out != nullptr && out_length != nullptr;
    case Unpack::Field:
      return out != nullptr;
  }
  return true;
}

}  // namespace qelta::tkb_frame
