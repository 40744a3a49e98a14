// The V2T exports and the derivation setting.
#include "core/c_args.h"
#include "dlm/v2t/commands.h"
#include "dlm/v2t/session_key.h"
#include "dlm/v2t/transaction.h"
#include "qelta.h"

namespace {

using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::data_present;
using qelta::core::low16;
using qelta::core::low8;
using qelta::core::outputs_present;
namespace v2t = qelta::dlm::v2t;

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL dlmV2THWWriteCommand(int32_t channel, int32_t selector, int32_t command,
                                                  const uint8_t* data, int32_t data_length, uint8_t* reply,
                                                  int32_t* reply_length, uint32_t timeout_ms) {
  // Tested ahead of the data, so a call that lacks both an output and its data reports the output.
  if (!outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  if (!data_present(data, data_length)) return QELTA_ERR_DATA_TOO_LONG;
  // The command is cut to its low byte: 0x11F goes out as 0x1F. The selector stays a full integer,
  // so only exactly 99 selects the plain form.
  return code(v2t::write_command(channel_arg(channel), selector, low8(command), data, data_length, reply, reply_length,
                                 timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinStartEncrypt(int32_t channel, int32_t /*reserved1*/, int32_t /*reserved2*/,
                                                          uint32_t timeout_ms) {
  // No selector is passed on, since this request always goes out in plain form.
  return code(v2t::start_encrypt(channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinBeep(int32_t channel, int32_t selector, int32_t beep,
                                                  uint32_t timeout_ms) {
  return code(v2t::beep(channel_arg(channel), selector, low8(beep), timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinLed(int32_t channel, int32_t selector, int32_t led_value, int32_t led_mode,
                                                 int32_t time_value, uint32_t timeout_ms) {
  // low8 applies before led picks the data length: a mode of 258 becomes 2 and so sends the time
  // byte twice.
  return code(v2t::led(channel_arg(channel), selector, low8(led_value), low8(led_mode), low8(time_value), timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinVersion(int32_t channel, int32_t selector, char* text,
                                                     uint32_t timeout_ms) {
  // The caller provides room for 29 bytes: the reply holds 32, of which 3 are header. No NUL is
  // added.
  if (!outputs_present(text)) return QELTA_ERR_MISSING_OUTPUT;
  return code(v2t::version(channel_arg(channel), selector, reinterpret_cast<uint8_t*>(text), timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinChangeBank(int32_t channel, int32_t selector, int32_t bank,
                                                        uint32_t timeout_ms) {
  // Only the low 16 bits count: bank 0x12345 is sent as 0x2345.
  return code(v2t::change_bank(channel_arg(channel), selector, low16(bank), timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinGetTemplate(int32_t channel, int32_t selector, uint8_t* template_out,
                                                         uint32_t timeout_ms) {
  // The buffer must hold kTemplateSize (536) bytes; it is written only after the whole reply has
  // been checked.
  if (!outputs_present(template_out)) return QELTA_ERR_MISSING_OUTPUT;
  return code(v2t::get_template(channel_arg(channel), selector, template_out, timeout_ms));
}

QELTA_API int32_t QELTA_CALL qeltaSetV2TDerivation(int32_t seed_value, const uint8_t* bit_permutation) {
  // The seed value is passed uncut, so that set_derivation can refuse 256 instead of storing 0.
  // The change does not reach a session already in force.
  return code(v2t::set_derivation(seed_value, bit_permutation));
}

}  // extern "C"
