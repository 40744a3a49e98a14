// DLM reply frames as a reader sends them, for the DLM unit tests: 24 00 addr 00 kind command
// status 00 L aux data 03 CRC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qelta/codecs.h"

namespace qelta::test {

inline std::vector<uint8_t> dlm_reply(uint8_t status, const std::vector<uint8_t>& data = {}, uint8_t aux = 0,
                                      uint8_t length_byte = 0xFF) {
  // Sized up front: GCC 12 misreads an insert after a list initialisation as out of bounds.
  std::vector<uint8_t> f(10 + data.size(), 0x00);
  f[0] = 0x24;
  f[2] = 0x01;
  f[6] = status;
  f[8] = length_byte == 0xFF ? static_cast<uint8_t>(data.size() + 1) : length_byte;
  f[9] = aux;
  std::copy(data.begin(), data.end(), f.begin() + 10);
  f.push_back(0x03);
  const uint16_t crc = core::crc16_arc(f.data(), static_cast<int32_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

// Any bytes closed with their CRC (for replies of unusual shape).
inline std::vector<uint8_t> with_crc(std::vector<uint8_t> bytes) {
  const uint16_t crc = core::crc16_arc(bytes.data(), static_cast<int32_t>(bytes.size()));
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

}  // namespace qelta::test
