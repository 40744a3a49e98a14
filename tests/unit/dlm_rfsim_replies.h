// RF-SIM reply frames as a card reader sends them, for the RF-SIM unit tests:
// 02 00 Q result status data XOR 03.
#pragma once

#include <cstdint>
#include <vector>

#include "qelta/codecs.h"

namespace qelta::test {

inline std::vector<uint8_t> rfsim_reply(uint8_t status, const std::vector<uint8_t>& data = {}, uint8_t result = 0x00) {
  std::vector<uint8_t> f(5 + data.size(), 0x00);
  f[0] = 0x02;
  f[2] = static_cast<uint8_t>(data.size() + 2);
  f[3] = result;
  f[4] = status;
  for (size_t i = 0; i < data.size(); ++i) f[5 + i] = data[i];
  f.push_back(core::xor_checksum(f.data() + 3, static_cast<int32_t>(data.size() + 2)));
  f.push_back(0x03);
  return f;
}

// A card's answer to an APDU: the response bytes and the status words 90 00.
inline std::vector<uint8_t> card_answer(std::vector<uint8_t> response = {}) {
  response.push_back(0x90);
  response.push_back(0x00);
  return rfsim_reply(0x00, response);
}

}  // namespace qelta::test
