// The BLX alarm unit, reached through a ZWL unit: every request names the BLX unit in its first
// byte, followed by 0x00.
#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "zwl/commands.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::code;
using core::low8;

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksBLXAlarmRelease(int32_t channel, int32_t unit, int32_t value, uint32_t* error_value,
                                               uint32_t timeout_ms) {
  // The array length must match the request size of 3 in the command table, since the span passed
  // to run takes its size from the array.
  const uint8_t data[3] = {low8(unit), 0x00, low8(value)};
  return code(zwl::run(channel_arg(channel), zwl::cmd::kBlxRelease, data, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksBLXAlarmOnOff(int32_t channel, int32_t unit, int32_t first, int32_t second,
                                             uint32_t* error_value, uint32_t timeout_ms) {
  // The two masks fill bytes 2..5, low byte first: a first mask of 0x0102 is sent as 02 01.
  uint8_t data[6] = {low8(unit), 0x00};
  core::put_le16(data + 2, core::unsigned_arg(first));
  core::put_le16(data + 4, core::unsigned_arg(second));
  return code(zwl::run(channel_arg(channel), zwl::cmd::kBlxOnOff, data, error_value, timeout_ms));
}

// The pointers out and out_length are not tested here because run_data refuses null ones before
// sending. The out buffer needs at least 4 bytes, which are zeroed even for a shorter reply.
QELTA_API int32_t QELTA_CALL ksBLXAlarmGetStatus(int32_t channel, int32_t unit, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms) {
  const uint8_t data[2] = {low8(unit), 0x00};
  return code(
      zwl::run_data(channel_arg(channel), zwl::cmd::kBlxGetStatus, data, out, out_length, error_value, timeout_ms));
}

}  // extern "C"
