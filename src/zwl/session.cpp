// Connecting to a ZWL unit, the raw transaction and read exports, login, logout and password
// change. The library keeps no login state: whether a command needs a login is the unit's call,
// reported in its status byte.
#include <cstring>

#include "core/c_args.h"
#include "core/channel_table.h"
#include "core/clock.h"
#include "core/trace.h"
#include "qelta.h"
#include "zwl/commands.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::code;
using core::Status;

constexpr int32_t kConnectMode = 1;
constexpr uint32_t kAfterLogoutMs = 100;

int32_t port_for(int32_t selector) {
  if (selector == 0) return 3195;
  if (selector == 1) return 3196;
  return selector;
}

// The password travels as its bytes, without the terminating zero; the only copy is the request
// frame inside the transaction.
std::span<const uint8_t> text_bytes(const char* text) {
  if (text == nullptr) return {};
  return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

// The password is the request's data, right after the frame header: the trace shows it masked.
core::TraceSecret password_secret(const char* password) {
  return core::TraceSecret(static_cast<size_t>(zwl::kHeaderSize), text_bytes(password).size());
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksZWLOpenSocket(int32_t* channel, const char* address, int32_t port_selector,
                                             uint32_t timeout_ms) {
  return code(core::open_channel(channel, address, port_for(port_selector), kConnectMode, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksZWLSet(int32_t channel, int32_t command, const uint8_t* data, int32_t length,
                                      uint8_t* reply, int32_t* reply_length, uint32_t* error_value,
                                      uint32_t timeout_ms) {
  if (!core::outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  if (!core::data_present(data, length)) return QELTA_ERR_DATA_TOO_LONG;
  return code(zwl::transact(channel_arg(channel), core::low16(command), data, length, reply, *reply_length, error_value,
                            timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksZWLRead(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t* error_value,
                                       uint32_t timeout_ms) {
  if (!core::outputs_present(buffer, length)) return QELTA_ERR_MISSING_OUTPUT;
  return code(zwl::read_frame(channel_arg(channel), buffer, *length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksLoginZWL(int32_t channel, int32_t kind, const char* password, uint32_t* error_value,
                                        uint32_t timeout_ms) {
  zwl::Command login = zwl::cmd::kLogin;
  if (kind > 0) login.code = static_cast<uint16_t>(zwl::cmd::kKindLoginBase + core::low16(kind));
  const core::TraceSecret secret = password_secret(password);
  return code(zwl::run(channel_arg(channel), login, text_bytes(password), error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksLogoutZWL(int32_t channel, int32_t kind, uint32_t* error_value, uint32_t timeout_ms) {
  const zwl::Command& logout = kind <= 0 ? zwl::cmd::kLogout : zwl::cmd::kKindLogout;
  const Status s = zwl::run(channel_arg(channel), logout, {}, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  core::sleep_ms(kAfterLogoutMs);  // the unit ends the session before it takes the next login
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksChangeZWLPassword(int32_t channel, const char* password, uint32_t* error_value,
                                                 uint32_t timeout_ms) {
  const core::TraceSecret secret = password_secret(password);
  return code(zwl::run(channel_arg(channel), zwl::cmd::kChangePassword, text_bytes(password), error_value, timeout_ms));
}

}  // extern "C"
