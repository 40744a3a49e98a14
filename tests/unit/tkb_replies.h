// Controller replies for the TKB tests, composed the way a controller sends them.
#pragma once

#include <cstdint>

#include "qelta/codecs.h"
#include "support/scripted.h"

namespace qelta::test {

// Header, status, command, then `body` from offset 9, CRC and end byte. No CRC with good_crc off.
inline Bytes tkb_frame(uint8_t status, const Bytes& body, bool good_crc = true) {
  Bytes out = {0x19, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, status, 0x30};
  out.insert(out.end(), body.begin(), body.end());
  const uint16_t crc = core::crc16_arc(out.data(), static_cast<int32_t>(out.size())) ^ (good_crc ? 0 : 0xFFFF);
  out.push_back(static_cast<uint8_t>(crc));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(0x03);
  return out;
}

// A reply carrying `data` after its count byte at offset 9.
inline Bytes tkb_reply(const Bytes& data, uint8_t status = 0x00) {
  Bytes body = {static_cast<uint8_t>(data.size())};
  body.insert(body.end(), data.begin(), data.end());
  return tkb_frame(status, body);
}

// The data of a written request: bytes 10 up to the CRC.
inline Bytes request_data(const Bytes& request) {
  return request.size() < 13 ? Bytes{} : Bytes(request.begin() + 10, request.end() - 3);
}

}  // namespace qelta::test
