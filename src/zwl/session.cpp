// Connecting to a ZWL unit, the raw transaction and read exports, login, logout and password
// change. The library keeps no login state: whether a command needs a login is the unit's call,
// reported in its status byte.
#include <cstring>

#include "core/channel_table.h"
#include "core/clock.h"
#include "core/trace.h"
#include "qelta.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::code;
using core::Status;

constexpr int32_t kConnectMode = 1;
constexpr uint16_t kLogin = 0x0101, kLogout = 0x0102, kChangePassword = 0x0103;
constexpr uint16_t kKindLoginBase = 0x0500, kKindLogout = 0x0508;
constexpr int32_t kHeaderOnly = 12;
constexpr int32_t kPasswordReplyCapacity = 27;
constexpr uint32_t kAfterLogoutMs = 100;

int32_t port_for(int32_t selector) {
  if (selector == 0) return 3195;
  if (selector == 1) return 3196;
  return selector;
}

// The password travels as its bytes, without the terminating zero; the only copy is the request
// frame inside the transaction.
int32_t text_length(const char* text) {
  return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
}
const uint8_t* text_bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The password is the request's data, right after the frame header: the trace shows it masked.
core::TraceSecret password_secret(const char* password) {
  return core::TraceSecret(static_cast<size_t>(zwl::kHeaderSize), static_cast<size_t>(text_length(password)));
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksZWLOpenSocket(int32_t* channel, const char* address,
                                             int32_t port_selector, uint32_t timeout_ms) {
  return code(
      core::open_channel(channel, address, port_for(port_selector), kConnectMode, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksZWLSet(int32_t channel, int32_t command, const uint8_t* data,
                                      int32_t length, uint8_t* reply, int32_t* reply_length,
                                      uint32_t* error_value, uint32_t timeout_ms) {
  return code(zwl::transact(static_cast<uint32_t>(channel), static_cast<uint16_t>(command), data,
                            length, reply, *reply_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksZWLRead(int32_t channel, uint8_t* buffer, int32_t* length,
                                       uint32_t* error_value, uint32_t timeout_ms) {
  return code(
      zwl::read_frame(static_cast<uint32_t>(channel), buffer, *length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksLoginZWL(int32_t channel, int32_t kind, const char* password,
                                        uint32_t* error_value, uint32_t timeout_ms) {
  const uint16_t command = kind <= 0 ? kLogin : static_cast<uint16_t>(kKindLoginBase + kind);
  const core::TraceSecret secret = password_secret(password);
  return code(zwl::command_status(static_cast<uint32_t>(channel), command, text_bytes(password),
                                  text_length(password), kHeaderOnly, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksLogoutZWL(int32_t channel, int32_t kind, uint32_t* error_value,
                                         uint32_t timeout_ms) {
  const uint16_t command = kind <= 0 ? kLogout : kKindLogout;
  const Status s = zwl::command_status(static_cast<uint32_t>(channel), command, nullptr, 0,
                                       kHeaderOnly, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  core::sleep_ms(kAfterLogoutMs);  // the unit ends the session before it takes the next login
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksChangeZWLPassword(int32_t channel, const char* password,
                                                 uint32_t* error_value, uint32_t timeout_ms) {
  const core::TraceSecret secret = password_secret(password);
  return code(zwl::command_status(static_cast<uint32_t>(channel), kChangePassword,
                                  text_bytes(password), text_length(password),
                                  kPasswordReplyCapacity, error_value, timeout_ms));
}

}  // extern "C"
