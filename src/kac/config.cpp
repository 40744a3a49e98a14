// KAC configuration: clock, version, memories, parameter blocks, sensor, relays, readers,
// Mifare reading parameters and the initialisation kinds. Each command packs its data, runs one
// transaction (two for the memory reads) and takes its fields from the reply data.
#include <algorithm>
#include <cstring>

#include "qelta/codecs.h"
#include "core/c_args.h"
#include "kac/commands.h"
#include "kac/records.h"
#include "qelta.h"

namespace qelta::kac {

using core::Status;

namespace {

constexpr uint8_t kClock = 0x01, kRelay = 0x02, kInitialA = 0x03, kSensor = 0x04, kVersion = 0x05;
constexpr uint8_t kInitialB = 0x09, kReader = 0x11, kPara = 0x12, kSysPara = 0x14,
                  kRelayPair = 0x15;
constexpr uint8_t kReaderRw = 0x19, kMifare = 0x36;

constexpr int32_t kClockReplyCapacity = 40;
constexpr int32_t kShortReplyCapacity = 30;
constexpr size_t kClockBytes = 7;
constexpr size_t kParaDataLimit = 280;
constexpr size_t kReaderDataLimit = 1918;
constexpr size_t kReaderRwDataLimit = 1917;
constexpr size_t kMifareKeySize = 6;

struct MemoryCommands {
  uint8_t read, write;
  size_t address_bytes;
};
constexpr MemoryCommands commands_of(Memory m) {
  switch (m) {
    case Memory::Eeprom:
      return {0x0B, 0x0C, 2};
    case Memory::Ram:
      return {0x0F, 0x10, 3};
    case Memory::Flash:
      return {0x0D, 0x0E, 3};
  }
  return {0, 0, 0};
}

// Address bytes, low byte first, then the count byte (256 travels as 0).
size_t memory_header(Memory m, uint32_t memory_address, int32_t count, uint8_t* out) {
  const size_t width = commands_of(m).address_bytes;
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(memory_address >> (8 * i));
  out[width] = static_cast<uint8_t>(count);
  return width + 1;
}

int32_t set_count(int32_t* count, int32_t value) {
  if (count != nullptr) *count = value;
  return value;
}

// Memory reads: the write announces address and count, the read fetches the bytes. The reply of
// a count above 254 comes in the long form; at most `count` bytes reach the caller's buffer.
Status get_memory(Memory m, uint32_t address, uint8_t* out, int32_t* out_count,
                  uint32_t memory_address, int32_t count, uint32_t channel, uint32_t timeout_ms) {
  if (count < 1 || count > kMemoryCountLimit) return Status::Limit;
  const MemoryCommands c = commands_of(m);
  uint8_t header[4];
  const size_t n = memory_header(m, memory_address, count, header);
  set_count(out_count, 0);
  ReplyBuffer<> reply;
  Status s = run(Via::Write, address, c.read, {header, n}, reply, 0, channel, timeout_ms);
  set_count(out_count, reply.length);
  if (!core::ok(s)) return s;
  set_count(out_count, 0);
  s = run(Via::Read, address, c.read, {}, reply, 0, channel, timeout_ms);
  if (!core::ok(s)) {
    set_count(out_count, reply.length);
    return s;
  }
  const auto data = reply.data();
  const size_t copied = std::min(data.size(), static_cast<size_t>(count));
  std::memcpy(out, data.data(), copied);
  set_count(out_count, static_cast<int32_t>(copied));
  return Status::Ok;
}

// Parameter reads: all reply data (at most 262 bytes within the 276-byte capacity).
Status get_block(uint8_t command, uint32_t address, uint8_t* out, int32_t* out_count,
                 uint32_t channel, uint32_t timeout_ms) {
  set_count(out_count, 0);
  ReplyBuffer<> reply;
  const Status s = run(Via::Read, address, command, {}, reply, 0, channel, timeout_ms);
  if (!core::ok(s)) {
    set_count(out_count, reply.length);
    return s;
  }
  const auto data = reply.data();
  std::memcpy(out, data.data(), data.size());
  set_count(out_count, static_cast<int32_t>(data.size()));
  return Status::Ok;
}

// A write whose data must fit a work area of `limit` bytes after a few leading bytes.
Status write_with_prefix(uint32_t address, uint8_t command, std::span<const uint8_t> prefix,
                         const uint8_t* data, int32_t length, size_t limit, int32_t capacity,
                         uint32_t channel, uint32_t timeout_ms) {
  // A negative length or missing data is refused like the transactions refuse them.
  if (length < 0 || (data == nullptr && length > 0)) return Status::DataTooLong;
  const auto n = static_cast<size_t>(length);
  uint8_t request[kWriteDataLimit];
  if (n > limit || prefix.size() + n > sizeof request) return Status::DataTooLong;
  std::copy(prefix.begin(), prefix.end(), request);
  if (n > 0) std::memcpy(request + prefix.size(), data, n);
  ReplyBuffer<> reply;
  return run(Via::Write, address, command, {request, prefix.size() + n}, reply, capacity, channel,
             timeout_ms);
}

// A read whose reply data must hold at least `least` bytes.
Status read_fields(uint32_t address, uint8_t command, int32_t capacity, size_t least,
                   ReplyBuffer<>& reply, uint32_t channel, uint32_t timeout_ms) {
  const Status s = run(Via::Read, address, command, {}, reply, capacity, channel, timeout_ms);
  if (!core::ok(s)) return s;
  return reply.data().size() < least ? Status::NoData : Status::Ok;
}

}  // namespace

Status set_memory(Memory m, uint32_t address, uint32_t memory_address, const uint8_t* bytes,
                  int32_t count, uint32_t channel, uint32_t timeout_ms) {
  if (count < 1) return Status::Limit;
  if (count > kMemoryCountLimit) return Status::DataTooLong;
  uint8_t header[4];
  const size_t n = memory_header(m, memory_address, count, header);
  return write_with_prefix(address, commands_of(m).write, {header, n}, bytes, count,
                           kMemoryCountLimit, 0, channel, timeout_ms);
}

}  // namespace qelta::kac

using namespace qelta;
using kac::Memory;
using kac::ReplyBuffer;
using kac::Via;

namespace {

using core::channel_arg;
using core::low8;
using core::unsigned_arg;

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL kacGetDateTime(int32_t address, char* date_text, char* time_text,
                                            int32_t channel, uint32_t timeout_ms) {
  ReplyBuffer<> reply;
  const core::Status s = kac::read_fields(unsigned_arg(address), kac::kClock, kac::kClockReplyCapacity,
                                          kac::kClockBytes, reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  const uint8_t* d = reply.data().data();
  date_text[0] = '2';
  date_text[1] = '0';
  core::bcd_text(d, 3, date_text + 2);
  // The day of week is one digit; one above 0x0F would need two, and the 10-byte text keeps the
  // first of them.
  char day[3];
  core::bcd_text(d + 3, 1, day);
  date_text[8] = d[3] < 0x10 ? day[1] : day[0];
  date_text[9] = '\0';
  core::bcd_text(d + 4, 3, time_text);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacSetDateTime(int32_t address, const char* date_text,
                                            const char* time_text, int32_t channel,
                                            uint32_t timeout_ms) {
  // Each value is two characters read as a hexadecimal number (the day of week one); a short
  // text gives 0 where it has no characters.
  auto field = [](const char* text, size_t at, size_t digits) -> uint8_t {
    if (text == nullptr || strnlen(text, at + 1) <= at) return 0;
    return static_cast<uint8_t>(core::parse_hex(text + at, digits));
  };
  const uint8_t data[kac::kClockBytes] = {field(date_text, 2, 2), field(date_text, 4, 2),
                                          field(date_text, 6, 2), field(date_text, 8, 1),
                                          field(time_text, 0, 2), field(time_text, 2, 2),
                                          field(time_text, 4, 2)};
  ReplyBuffer<> reply;
  return core::code(
      kac::run(Via::Write, unsigned_arg(address), kac::kClock, data, reply, 0, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetEEData(int32_t address, uint8_t* data, int32_t* data_count,
                                          int32_t ee_address, int32_t count, int32_t channel,
                                          uint32_t timeout_ms) {
  return core::code(kac::get_memory(Memory::Eeprom, unsigned_arg(address), data, data_count, unsigned_arg(ee_address),
                                    count, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetEEData(int32_t address, const uint8_t* data, int32_t ee_address,
                                          int32_t count, int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::set_memory(Memory::Eeprom, unsigned_arg(address), unsigned_arg(ee_address), data, count,
                                    channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetRAMData(int32_t address, uint8_t* data, int32_t* data_count,
                                           int32_t ram_address, int32_t count, int32_t channel,
                                           uint32_t timeout_ms) {
  return core::code(kac::get_memory(Memory::Ram, unsigned_arg(address), data, data_count, unsigned_arg(ram_address),
                                    count, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetRAMData(int32_t address, const uint8_t* data,
                                           int32_t ram_address, int32_t count, int32_t channel,
                                           uint32_t timeout_ms) {
  return core::code(kac::set_memory(Memory::Ram, unsigned_arg(address), unsigned_arg(ram_address), data, count,
                                    channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetFlashData(int32_t address, uint8_t* data, int32_t* data_count,
                                             int32_t flash_address, int32_t count, int32_t channel,
                                             uint32_t timeout_ms) {
  return core::code(kac::get_memory(Memory::Flash, unsigned_arg(address), data, data_count, unsigned_arg(flash_address),
                                    count, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetFlashData(int32_t address, const uint8_t* data,
                                             int32_t flash_address, int32_t count, int32_t channel,
                                             uint32_t timeout_ms) {
  return core::code(kac::set_memory(Memory::Flash, unsigned_arg(address), unsigned_arg(flash_address), data, count,
                                    channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetParaData(int32_t address, uint8_t* data, int32_t* data_count,
                                            int32_t channel, uint32_t timeout_ms) {
  return core::code(
      kac::get_block(kac::kPara, unsigned_arg(address), data, data_count, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetParaData(int32_t address, const uint8_t* data, int32_t length,
                                            int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::kPara, {}, data, length,
                                           kac::kParaDataLimit, 0, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetLanMode(int32_t address, int32_t mode, int32_t channel,
                                           uint32_t timeout_ms) {
  const uint8_t data[] = {low8(mode)};
  ReplyBuffer<> reply;
  return core::code(
      kac::run(Via::Write, unsigned_arg(address), kac::kPara, data, reply, 0, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetSysParaData(int32_t address, uint8_t* data, int32_t* data_count,
                                               int32_t channel, uint32_t timeout_ms) {
  return core::code(
      kac::get_block(kac::kSysPara, unsigned_arg(address), data, data_count, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetSysParaData(int32_t address, const uint8_t* data, int32_t length,
                                               int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::kSysPara, {}, data, length,
                                           kac::kParaDataLimit, 0, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetVersion(int32_t address, char* text, int32_t channel,
                                           uint32_t timeout_ms) {
  ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(unsigned_arg(address), kac::kVersion, 0, 7, reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  kac::version_text(reply.data().data(), text);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacGetSensor(int32_t address, int32_t* value, int32_t channel,
                                          uint32_t timeout_ms) {
  ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(unsigned_arg(address), kac::kSensor, 0, 1, reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  *value = reply.data()[0];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacRelayAction(int32_t address, int32_t relay, int32_t action,
                                            int32_t channel, uint32_t timeout_ms) {
  const uint8_t r = low8(relay);
  const bool pair = r == 0x10 || r == 0x20;  // these relays switch by their own command
  const uint8_t data[] = {pair ? static_cast<uint8_t>(r >> 4) : r,
                          pair ? uint8_t{0x01} : low8(action)};
  ReplyBuffer<> reply;
  return core::code(kac::run(Via::Write, unsigned_arg(address), pair ? kac::kRelayPair : kac::kRelay, data,
                             reply, kac::kShortReplyCapacity, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetReader(int32_t address, int32_t byte1, int32_t byte2,
                                          const uint8_t* data, int32_t length, int32_t channel,
                                          uint32_t timeout_ms) {
  const uint8_t prefix[] = {low8(byte1), low8(byte2)};
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::kReader, prefix, data, length,
                                           kac::kReaderDataLimit, 0, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetReaderRW(int32_t address, int32_t byte1, int32_t byte2,
                                            int32_t byte3, const uint8_t* data, int32_t length,
                                            int32_t channel, uint32_t timeout_ms) {
  const uint8_t prefix[] = {low8(byte1), low8(byte2), low8(byte3)};
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::kReaderRw, prefix, data, length,
                                           kac::kReaderRwDataLimit, 0, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetMifare(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3,
                                          int32_t* p4, int32_t* p5, int32_t channel,
                                          uint32_t timeout_ms) {
  ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(unsigned_arg(address), kac::kMifare, 0, 4, reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  const uint8_t* d = reply.data().data();
  *p1 = d[0];
  *p3 = d[1] >> 4;
  *p4 = d[1] & 0x0F;
  *p5 = d[2];
  *p2 = d[3];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacSetMifare(int32_t address, int32_t p1, int32_t p2, int32_t p3,
                                          int32_t p4, int32_t p5, const uint8_t* key,
                                          int32_t channel, uint32_t timeout_ms) {
  if (key == nullptr) return QELTA_ERR_DATA_TOO_LONG;  // missing data, as the transactions treat it
  uint8_t data[4 + kac::kMifareKeySize] = {low8(p1), static_cast<uint8_t>(low8(p3) * 16 + (low8(p4) & 0x0F)),
                                           low8(p5), low8(p2)};
  std::memcpy(data + 4, key, kac::kMifareKeySize);
  ReplyBuffer<> reply;
  return core::code(kac::run(Via::Write, unsigned_arg(address), kac::kMifare, data, reply,
                             kac::kShortReplyCapacity, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacInitial(int32_t address, int32_t kind, int32_t value,
                                        int32_t channel, uint32_t timeout_ms) {
  if (kind != 3 && kind != 4) return QELTA_OK;
  const uint8_t data[] = {low8(value)};
  ReplyBuffer<> reply;
  return core::code(kac::run(Via::ReadWrite, unsigned_arg(address),
                             kind == 3 ? kac::kInitialA : kac::kInitialB, data, reply,
                             kac::kShortReplyCapacity, channel_arg(channel), timeout_ms));
}

}  // extern "C"
