/*
 * Composes the frame header around request data and reads back the parts of a reply header: the
 * fixed start, the announced length and the status. The readers check no sizes themselves, so the
 * caller must already hold the header bytes they look at.
 */
#include "zwl/frame.h"

#include <cstring>

#include "qelta/codecs.h"

namespace qelta::zwl {
namespace {

constexpr uint8_t kFixedBytes[4] = {0x02, 0x19, 0x91, 0x07};

}  // namespace

int32_t build_frame(uint16_t command, const uint8_t* data, int32_t length, uint8_t* out, uint8_t sequence) {
  std::memcpy(out, kFixedBytes, sizeof kFixedBytes);
  core::put_le32(out + kLengthOffset, static_cast<uint32_t>(length));
  out[kSequenceOffset] = sequence;
  core::put_be16(out + kCommandOffset, command);
  out[kStatusOffset] = 0x00;
  // Data already in place is not copied, since memcpy must not get overlapping ranges; the header
  // writes above end at byte 11 and leave it intact. With length 0, data may be null.
  if (length > 0 && data != out + kHeaderSize) std::memcpy(out + kHeaderSize, data, static_cast<size_t>(length));
  return kHeaderSize + length;
}

// A partial read can be tested early; with count 0 the answer is true.
bool starts_like_frame(const uint8_t* bytes, size_t count) {
  return std::memcmp(bytes, kFixedBytes, count < sizeof kFixedBytes ? count : sizeof kFixedBytes) == 0;
}

uint32_t announced_length(const uint8_t* header) { return core::get_le32(header + kLengthOffset); }

UnitResult map_unit_status(const uint8_t* reply, int32_t received) {
  switch (reply[kStatusOffset]) {
    case 0x01: {
      // Bytes 0x34 0x12 give 0x1234; if only the first arrived, the value is 0x34.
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
