#include "zwl/frame.h"

#include <cstring>

namespace qelta::zwl {

int32_t build_frame(uint16_t command, const uint8_t* data, int32_t length, uint8_t* out) {
  const uint32_t n = static_cast<uint32_t>(length);
  out[0] = 0x02;
  out[1] = 0x19;
  out[2] = 0x91;
  out[3] = 0x07;
  out[4] = static_cast<uint8_t>(n);
  out[5] = static_cast<uint8_t>(n >> 8);
  out[6] = static_cast<uint8_t>(n >> 16);
  out[7] = static_cast<uint8_t>(n >> 24);
  out[8] = 0x00;
  out[9] = static_cast<uint8_t>(command >> 8);
  out[10] = static_cast<uint8_t>(command);
  out[11] = 0x00;
  if (length > 0) std::memcpy(out + kHeaderSize, data, static_cast<size_t>(length));
  return kHeaderSize + length;
}

uint32_t announced_length(const uint8_t* header) {
  return static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
         static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
}

UnitResult map_unit_status(const uint8_t* reply, int32_t received) {
  switch (reply[kStatusOffset]) {
    case 0x01: {
      const uint32_t low = received > 12 ? reply[12] : 0;
      const uint32_t high = received > 13 ? reply[13] : 0;
      return {core::Status::DeviceError, true, low | high << 8};
    }
    case 0x02:
      return {core::Status::UnitStatus2, false, 0};
    case 0x03:
      return {core::Status::DeviceStatus3, false, 0};
    case 0x04:
      return {core::Status::UnitStatus4, false, 0};
    default:
      return {core::Status::Ok, false, 0};  // 0x00, and bytes the unit does not define
  }
}

}  // namespace qelta::zwl
