// Reply frames as a KAC controller sends them, for the KAC unit tests.
#pragma once

#include <array>
#include <cstdint>

#include "kac/frame.h"
#include "qelta/codecs.h"
#include "support/scripted.h"

namespace qelta::test {

// Builds a whole reply from field values, so that a test names just the fields it cares about; the
// CRC covers everything before it, and a frame can be broken by changing one field.
struct KacReply {
  uint8_t start = 0x19;
  uint8_t sequence = 0;
  uint8_t address = 1;
  std::array<uint8_t, 3> agent{};  // in clear; scrambled into the frame unless all 0
  uint8_t frame_type = 0;
  uint8_t status = 0;
  Bytes payload{0x01};
  uint8_t end = 0x03;
  bool scramble = true;

  Bytes bytes() const {
    Bytes f{start, sequence, address, agent[0], agent[1], agent[2], frame_type, status};
    const size_t l = payload.size();
    if (l <= 255) {
      f.push_back(static_cast<uint8_t>(~l));
      f.push_back(static_cast<uint8_t>(l));
    } else {
      // 260 bytes (0x0104) give FA 00 04 01: the check byte, the 0 that marks the long form, then
      // the length low byte first.
      f.push_back(static_cast<uint8_t>(~((l & 0xFF) ^ (l >> 8))));
      f.push_back(0);
      f.push_back(static_cast<uint8_t>(l));
      f.push_back(static_cast<uint8_t>(l >> 8));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    const uint16_t crc = core::crc16_arc(f);
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(end);
    // Done last, because the CRC is taken over the agent code in clear.
    if (scramble && (agent[0] | agent[1] | agent[2]) != 0) kac::scramble_header(f.data(), f.size());
    return f;
  }
};

}  // namespace qelta::test
