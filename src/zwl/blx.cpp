// The BLX alarm unit, reached through a ZWL unit: every request names the BLX unit in its first
// byte, followed by 0x00.
#include "qelta.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::code;

constexpr uint16_t kRelease = 0x0403, kOnOff = 0x0404, kGetStatus = 0x0405;

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksBLXAlarmRelease(int32_t channel, int32_t unit, int32_t value,
                                               uint32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data[3] = {static_cast<uint8_t>(unit), 0x00, static_cast<uint8_t>(value)};
  return code(zwl::command_status(static_cast<uint32_t>(channel), kRelease, data, 3,
                                  zwl::kSmallReplyCapacity, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksBLXAlarmOnOff(int32_t channel, int32_t unit, int32_t first,
                                             int32_t second, uint32_t* error_value,
                                             uint32_t timeout_ms) {
  const uint8_t data[6] = {static_cast<uint8_t>(unit),   0x00,
                           static_cast<uint8_t>(first),  static_cast<uint8_t>(first >> 8),
                           static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)};
  return code(zwl::command_status(static_cast<uint32_t>(channel), kOnOff, data, 6,
                                  zwl::kSmallReplyCapacity, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksBLXAlarmGetStatus(int32_t channel, int32_t unit, uint8_t* out,
                                                 int32_t* out_length, uint32_t* error_value,
                                                 uint32_t timeout_ms) {
  const uint8_t data[2] = {static_cast<uint8_t>(unit), 0x00};
  return code(zwl::command_data(static_cast<uint32_t>(channel), kGetStatus, data, 2, out,
                                out_length, error_value, timeout_ms));
}

}  // extern "C"
