// The KAC transaction exports: the read, write, read/write and RQF exchanges as the host calls
// them, the restart and the agent code.
#include <array>
#include <cstring>
#include <span>

#include "core/c_args.h"
#include "core/channel_table.h"
#include "kac/agent_code.h"
#include "kac/frame.h"
#include "kac/transaction.h"
#include "qelta.h"

namespace {

using namespace qelta;
using core::code;
using core::Status;

// The answer to this command carries the code in the reply's header, not in its data part, so
// kacGetAgentCode does not go through reply_data.
constexpr uint8_t kGetAgentCodeCommand = 0x42;
// Number of output bytes kacHWReadCommandEX clears before its exchange, so the caller's buffer
// must hold at least 4 bytes even when the reply brings no data.
constexpr int32_t kReadExZeroed = 4;

using core::channel_arg;
using core::low8;

using core::outputs_present;

// The caller's data as a span; false for a negative length or missing data.
bool caller_data(const uint8_t* data, int32_t length, std::span<const uint8_t>& out) {
  // The sign test has to come before the cast below, where a length of -1 would become the largest
  // size_t.
  if (length < 0 || !core::data_present(data, length)) return false;
  out = {data, static_cast<size_t>(length)};
  return true;
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL kacHWReadCommand(int32_t address, int32_t command, const uint8_t* /*data*/,
                                              int32_t /*data_length*/, uint8_t* reply, int32_t* reply_length,
                                              int32_t channel, uint32_t timeout_ms) {
  if (!outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  return code(kac::read_command(channel_arg(channel), low8(address), low8(command), kac::reply_of(reply, *reply_length),
                                timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacHWWriteCommand(int32_t address, int32_t command, const uint8_t* data,
                                               int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                               int32_t channel, uint32_t timeout_ms) {
  if (!outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  std::span<const uint8_t> bytes;
  if (!caller_data(data, data_length, bytes)) return QELTA_ERR_DATA_TOO_LONG;
  return code(kac::write_command(channel_arg(channel), low8(address), low8(command), bytes,
                                 kac::reply_of(reply, *reply_length), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacHWRWCommand(int32_t address, int32_t command, const uint8_t* data, int32_t data_length,
                                            uint8_t* reply, int32_t* reply_length, int32_t channel,
                                            uint32_t timeout_ms) {
  if (!outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  std::span<const uint8_t> bytes;
  if (!caller_data(data, data_length, bytes)) return QELTA_ERR_DATA_TOO_LONG;
  return code(kac::rw_command(channel_arg(channel), low8(address), low8(command), bytes,
                              kac::reply_of(reply, *reply_length), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacHWRWCommandRQF(int32_t frame_type, int32_t address, int32_t command,
                                               const uint8_t* data, int32_t data_length, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms) {
  if (!outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  std::span<const uint8_t> bytes;
  if (!caller_data(data, data_length, bytes)) return QELTA_ERR_DATA_TOO_LONG;
  return code(kac::rqf_command(channel_arg(channel), low8(frame_type), low8(address), low8(command), bytes,
                               kac::reply_of(reply, *reply_length), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacHWReadCommandEX(int32_t address, int32_t command, const uint8_t* /*data*/,
                                                int32_t /*data_length*/, uint8_t* output, int32_t* output_count,
                                                int32_t channel, uint32_t timeout_ms) {
  if (!outputs_present(output, output_count)) return QELTA_ERR_MISSING_OUTPUT;
  std::memset(output, 0, kReadExZeroed);
  *output_count = 0;
  std::array<uint8_t, kac::kReplyBufferSize> reply{};
  int32_t length = kac::kReplyCapacity;
  const Status s = kac::read_command(channel_arg(channel), low8(address), low8(command),
                                     kac::reply_of(reply.data(), length), timeout_ms);
  if (!core::ok(s)) return code(s);
  const auto data = kac::reply_data(reply.data(), static_cast<size_t>(length));
  if (!data.empty()) std::memcpy(output, data.data(), data.size());
  *output_count = static_cast<int32_t>(data.size());
  return QELTA_OK;
}

// The start and end bytes the channel's protocol value selects for the KAC frame; those of
// protocol value 0 when the value cannot be read (the status says so).
QELTA_API int32_t QELTA_CALL kacGetProtocol(int32_t* header_byte, int32_t* trailer_byte, void* channel) {
  if (!outputs_present(header_byte, trailer_byte)) return QELTA_ERR_MISSING_OUTPUT;
  int32_t value = 0;
  const Status s = core::get_protocol(channel_arg(channel), value);
  // Both outputs are written even when the protocol read fails, so only the returned status tells
  // the fallback from a channel whose value really is 0.
  const kac::Framing framing = kac::framing_for(ok(s) ? value : 0);
  *header_byte = framing.start;
  *trailer_byte = framing.end;
  return code(s);
}

QELTA_API int32_t QELTA_CALL kacRestart(int32_t address, int32_t channel, uint32_t timeout_ms) {
  return code(kac::restart(channel_arg(channel), low8(address), timeout_ms));
}

// Sends nothing: the code is kept for later exchanges that scramble it into their header. The
// result is QELTA_OK whatever the arguments.
QELTA_API int32_t QELTA_CALL kacSetAgentCode(int32_t /*address*/, const uint8_t* code_bytes, int32_t count,
                                             int32_t /*channel*/, uint32_t /*timeout_ms*/) {
  kac::set_agent_code(code_bytes, count);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL qeltaSetChannelAgentCode(int32_t channel, const unsigned char* code_bytes,
                                                      int32_t length) {
  // Every refusal by set_channel_agent_code is reported as a channel error.
  return kac::set_channel_agent_code(channel_arg(channel), code_bytes, length) ? QELTA_OK : QELTA_ERR_CHANNEL;
}

QELTA_API int32_t QELTA_CALL qeltaClearChannelAgentCode(int32_t channel) {
  // A null code of length 0 stands for "no code" on this channel.
  return qeltaSetChannelAgentCode(channel, nullptr, 0);
}

QELTA_API int32_t QELTA_CALL kacGetAgentCode(int32_t address, uint8_t* output, int32_t* output_count, int32_t channel,
                                             uint32_t timeout_ms) {
  if (!outputs_present(output, output_count)) return QELTA_ERR_MISSING_OUTPUT;
  *output_count = 0;
  std::array<uint8_t, kac::kReplyBufferSize> reply{};
  const Status s = kac::read_command(channel_arg(channel), low8(address), kGetAgentCodeCommand,
                                     kac::reply_of(reply.data(), *output_count), timeout_ms);
  if (!core::ok(s)) return code(s);
  // The controller answers its code in the reply header.
  constexpr int32_t kCodeBytes = 3;
  std::memcpy(output, reply.data() + kac::ReplyLayout::kAgent, kCodeBytes);
  *output_count = kCodeBytes;
  return QELTA_OK;
}

}  // extern "C"
