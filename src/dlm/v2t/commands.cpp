// Each command: pack the request, run the exchange, check and unpack the reply.
#include "dlm/v2t/commands.h"

#include <cstring>

#include "dlm/v2t/frame.h"
#include "dlm/v2t/session_key.h"
#include "dlm/v2t/transaction.h"
#include "qelta/codecs.h"

namespace qelta::dlm::v2t {
namespace {

using core::Status;

// The reply capacities: a reply without data is one block; the version's holds a text of up to
// 29 characters in two blocks; the template reply is the header, a zero byte, the template and
// four bytes more (length field 0x021D), 34 blocks.
struct Command {
  uint8_t code;
  int32_t capacity;
};
constexpr Command kStartEncrypt{0x1F, 16};
constexpr Command kBeep{0x10, 16};
constexpr Command kLed{0x11, 16};
constexpr Command kVersion{0x14, 32};
constexpr Command kChangeBank{0x1C, 16};
constexpr Command kTemplate{0x15, 544};

constexpr int32_t kLargestCapacity = kTemplate.capacity;
constexpr uint8_t kBeepPrefix[] = {0x02, 0x00};
constexpr uint8_t kLedWithTime = 2;
constexpr uint16_t kTemplateLength = 0x021D;
constexpr int32_t kTemplateOffset = kDataOffset + 1;

struct Reply {
  uint8_t bytes[kLargestCapacity + 1] = {};
  int32_t length = 0;
};

Status run(uint32_t channel, int32_t selector, const Command& command, const uint8_t* data, int32_t data_length,
           Reply& reply, uint32_t timeout_ms) {
  reply.length = command.capacity;
  return write_command(channel, selector, command.code, data, data_length, reply.bytes, &reply.length, timeout_ms);
}

// A command whose reply carries no data.
Status acknowledged(uint32_t channel, int32_t selector, const Command& command, const uint8_t* data,
                    int32_t data_length, uint32_t timeout_ms) {
  Reply reply;
  const Status s = run(channel, selector, command, data, data_length, reply, timeout_ms);
  if (!ok(s)) return s;
  return announced_length(reply.bytes) == 0 ? Status::Ok : Status::ShortReply;
}

}  // namespace

Status start_encrypt(uint32_t channel, uint32_t timeout_ms) {
  const Derivation settings = derivation();
  uint8_t seed_block[kSeedBlockSize];
  std::memset(seed_block, settings.seed_value, sizeof seed_block);
  if (const Status s = start_session(seed_block, settings.permutation); !ok(s)) return s;
  return acknowledged(channel, kPlainSelector, kStartEncrypt, seed_block, sizeof seed_block, timeout_ms);
}

Status beep(uint32_t channel, int32_t selector, uint8_t value, uint32_t timeout_ms) {
  const uint8_t data[] = {kBeepPrefix[0], kBeepPrefix[1], value};
  return acknowledged(channel, selector, kBeep, data, sizeof data, timeout_ms);
}

Status led(uint32_t channel, int32_t selector, uint8_t value, uint8_t mode, uint8_t time_value, uint32_t timeout_ms) {
  const uint8_t data[] = {value, mode, time_value, time_value};
  return acknowledged(channel, selector, kLed, data, mode == kLedWithTime ? 4 : 2, timeout_ms);
}

Status version(uint32_t channel, int32_t selector, uint8_t* text, uint32_t timeout_ms) {
  const uint8_t data[] = {0x00};
  Reply reply;
  const Status s = run(channel, selector, kVersion, data, sizeof data, reply, timeout_ms);
  if (!ok(s)) return s;
  // The text's length is the low byte of the length field.
  const int32_t length = reply.bytes[kLengthOffset + 1];
  if (kDataOffset + length > reply.length) return Status::NoData;
  std::memcpy(text, reply.bytes + kDataOffset, static_cast<size_t>(length));
  return Status::Ok;
}

Status change_bank(uint32_t channel, int32_t selector, uint16_t bank, uint32_t timeout_ms) {
  uint8_t data[2];
  core::put_be16(data, bank);
  return acknowledged(channel, selector, kChangeBank, data, sizeof data, timeout_ms);
}

Status get_template(uint32_t channel, int32_t selector, uint8_t* out, uint32_t timeout_ms) {
  Reply reply;
  const Status s = run(channel, selector, kTemplate, nullptr, 0, reply, timeout_ms);
  if (!ok(s)) return s;
  if (announced_length(reply.bytes) != kTemplateLength || reply.bytes[kDataOffset] != 0x00) return Status::ShortReply;
  if (kTemplateOffset + kTemplateSize > reply.length) return Status::NoData;
  std::memcpy(out, reply.bytes + kTemplateOffset, kTemplateSize);
  return Status::Ok;
}

}  // namespace qelta::dlm::v2t
