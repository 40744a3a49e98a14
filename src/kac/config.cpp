// KAC configuration: clock, version, memories, parameter blocks, sensor, relays, readers,
// Mifare reading parameters and the initialisation kinds. Each command packs its data, runs one
// transaction (two for the memory reads) and takes its fields from the reply data.
#include <algorithm>
#include <cstring>

#include "core/c_args.h"
#include "kac/commands.h"
#include "kac/records.h"
#include "qelta.h"
#include "qelta/codecs.h"

namespace qelta::kac {

using core::Status;

namespace {

namespace cmd {
// The last number lets run_for_fields refuse a reply with fewer than 7 data bytes, which is what
// allows clock_texts to work from a bare pointer. Reading and setting the clock share code 0x01
// and differ only in the transaction.
constexpr Command kGetClock{0x01, Via::Read, 40, 7};  // year, month, day, weekday, h, m, s
constexpr Command kSetClock{0x01, Via::Write};
constexpr Command kRelay{0x02, Via::Write, 30};
constexpr Command kInitialA{0x03, Via::ReadWrite, 30};
// Capacity 0 selects the default 276; the 1 guarantees the byte that kacGetSensor takes by index.
constexpr Command kGetSensor{0x04, Via::Read, 0, 1};
constexpr Command kGetVersion{0x05, Via::Read, 0, kVersionBytes};
constexpr Command kInitialB{0x09, Via::ReadWrite, 30};
constexpr Command kSetReader{0x11, Via::Write};
// With no minimum of fields, a reply without data is a success and gives the caller a count of 0.
constexpr Command kGetPara{0x12, Via::Read};  // all reply data
// Shared by kacSetParaData and kacSetLanMode, so a change here affects both.
constexpr Command kSetPara{0x12, Via::Write};
constexpr Command kGetSysPara{0x14, Via::Read};
constexpr Command kSetSysPara{0x14, Via::Write};
constexpr Command kRelayPair{0x15, Via::Write, 30};
constexpr Command kSetReaderRw{0x19, Via::Write};
// The four bytes are the ones before kKey in MifareLayout; the reader does not look for a key in
// the reply.
constexpr Command kGetMifare{0x36, Via::Read, 0, 4};
constexpr Command kSetMifare{0x36, Via::Write, 30};
}  // namespace cmd

// Data limits of the writes: what the controller's parameter and reader areas take.
constexpr size_t kParaDataLimit = 280;
// With the two leading bytes of kacSetReader this makes 1920 bytes in total. The next limit is one
// lower because kacSetReaderRW sends three leading bytes, which again gives 1920.
constexpr size_t kReaderDataLimit = 1918;
constexpr size_t kReaderRwDataLimit = 1917;
constexpr size_t kMifareKeySize = 6;

// The Mifare reading parameters: p1, p3 and p4 in one byte (high and low nibble), p5, p2.
struct MifareLayout {
  // Byte offsets, shared by kacGetMifare and kacSetMifare so that both agree on the order. The key
  // follows at 4 and is used only when writing.
  static constexpr size_t kP1 = 0, kP3P4 = 1, kP5 = 2, kP2 = 3, kKey = 4;
};

// The memory commands: the write that announces a read (the same code is read afterwards),
// the write of the bytes, and the address width. Replies of a count above 254 come in the long
// form, within the default capacity.
struct MemoryCommands {
  // The Via::Write in read belongs to the announcing step; get_memory then takes only the code
  // from it and runs it again as Via::Read.
  Command read, write;
  // Also decides where the count byte stands: directly after the address, at index 2 or 3.
  size_t address_bytes;
};
constexpr MemoryCommands commands_of(Memory m) {
  switch (m) {
    case Memory::Eeprom:
      return {{0x0B, Via::Write}, {0x0C, Via::Write}, 2};
    case Memory::Ram:
      return {{0x0F, Via::Write}, {0x10, Via::Write}, 3};
    case Memory::Flash:
      return {{0x0D, Via::Write}, {0x0E, Via::Write}, 3};
  }
  // Reached only by a value outside the three enumerators; the empty result has an address width
  // of 0.
  return {};
}

// Address bytes, low byte first, then the count byte (256 travels as 0).
size_t memory_header(Memory m, uint32_t memory_address, int32_t count, uint8_t* out) {
  // EEPROM address 0x0056 with count 2 gives 56 00 02 and returns 3. Address bits above the width
  // are dropped, so 0x10056 would give the same EEPROM header. The buffer needs width + 1 bytes,
  // at most 4.
  const size_t width = commands_of(m).address_bytes;
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(memory_address >> (8 * i));
  out[width] = static_cast<uint8_t>(count);
  return width + 1;
}

void set_count(int32_t* count, int32_t value) { *count = value; }

// Memory reads: the write announces address and count, the read fetches the bytes. The reply of
// a count above 254 comes in the long form; at most `count` bytes reach the caller's buffer.
Status get_memory(Memory m, uint32_t address, uint8_t* out, int32_t* out_count, uint32_t memory_address, int32_t count,
                  uint32_t channel, uint32_t timeout_ms) {
  if (!core::outputs_present(out, out_count)) return Status::MissingOutput;
  // Checked before the header is packed, because the count is cut to one byte there: 257 would
  // travel as 1. Both ends of the range give Limit here, while set_memory answers DataTooLong
  // above 256.
  if (count < 1 || count > kMemoryCountLimit) return Status::Limit;
  const MemoryCommands c = commands_of(m);
  uint8_t header[4];
  const size_t n = memory_header(m, memory_address, count, header);
  // Clears any earlier value before the first exchange.
  set_count(out_count, 0);
  ReplyBuffer<> reply;
  Status s = run(c.read, address, {header, n}, reply, channel, timeout_ms);
  // If the announcing write fails, the caller finds the received reply length here, not a number
  // of memory bytes; nothing has been copied to out.
  set_count(out_count, reply.length);
  if (!core::ok(s)) return s;
  set_count(out_count, 0);
  // Must follow the announcing write, since this read carries neither address nor count. The reply
  // buffer can be reused because run sets its length to the capacity again.
  s = run(Via::Read, address, c.read.code, {}, reply, 0, channel, timeout_ms);
  if (!core::ok(s)) {
    // As after the first step, the count is now a reply length while out is untouched, so callers
    // must look at the status first.
    set_count(out_count, reply.length);
    return s;
  }
  const auto data = reply.data();
  // A short reply is not an error: with count 16 and 10 data bytes, 10 are copied and reported. A
  // longer reply is cut to count, which keeps the copy inside a buffer of count bytes.
  const size_t copied = std::min(data.size(), static_cast<size_t>(count));
  std::memcpy(out, data.data(), copied);
  set_count(out_count, static_cast<int32_t>(copied));
  return Status::Ok;
}

// Parameter reads: all reply data (at most 262 bytes within the 276-byte capacity).
Status get_block(const Command& command, uint32_t address, uint8_t* out, int32_t* out_count, uint32_t channel,
                 uint32_t timeout_ms) {
  // Both pointers are needed even if the caller wants only one of the two results.
  if (!core::outputs_present(out, out_count)) return Status::MissingOutput;
  set_count(out_count, 0);
  ReplyBuffer<> reply;
  const Status s = run(command, address, {}, reply, channel, timeout_ms);
  if (!core::ok(s)) {
    // On failure this is the length of the reply, and out stays as it was.
    set_count(out_count, reply.length);
    return s;
  }
  const auto data = reply.data();
  // The caller gives no buffer size, so out must have room for the largest reply, not just for the
  // block it expects.
  std::memcpy(out, data.data(), data.size());
  set_count(out_count, static_cast<int32_t>(data.size()));
  return Status::Ok;
}

// A write whose data must fit a work area of `limit` bytes after a few leading bytes.
Status write_with_prefix(uint32_t address, const Command& command, std::span<const uint8_t> prefix, const uint8_t* data,
                         int32_t length, size_t limit, uint32_t channel, uint32_t timeout_ms) {
  // A negative length or missing data is refused like the transactions refuse them.
  if (length < 0 || !core::data_present(data, length)) return Status::DataTooLong;
  // Negative lengths were refused above, so the cast cannot produce a huge size.
  const auto n = static_cast<size_t>(length);
  uint8_t request[kWriteDataLimit];
  // Two separate bounds: limit applies to the caller's data alone, the second to prefix and data
  // together in the request buffer. Both are checked before anything is copied or sent.
  if (n > limit || prefix.size() + n > sizeof request) return Status::DataTooLong;
  std::copy(prefix.begin(), prefix.end(), request);
  // An empty write skips the copy, since memcpy must not be given a null pointer even for 0 bytes.
  if (n > 0) std::memcpy(request + prefix.size(), data, n);
  ReplyBuffer<> reply;
  return run(command, address, {request, prefix.size() + n}, reply, channel, timeout_ms);
}

}  // namespace

// The command passed as read must set reply_fields to cover the clock bytes, because clock_texts
// receives no length.
Status get_clock(const Command& read, uint32_t address, char* date_text, char* time_text, uint32_t channel,
                 uint32_t timeout_ms) {
  if (!core::outputs_present(date_text, time_text)) return Status::MissingOutput;
  ReplyBuffer<> reply;
  const Status s = read_fields(read, address, reply, channel, timeout_ms);
  // The texts are written only on success; after an error the caller's buffers keep their
  // contents.
  if (core::ok(s)) clock_texts(reply.data().data(), date_text, time_text);
  return s;
}

Status set_clock(const Command& write, uint32_t address, const char* date_text, const char* time_text, uint32_t channel,
                 uint32_t timeout_ms) {
  // Missing texts give the same status as missing data in write_with_prefix, and the check comes
  // before the conversion reads them.
  if (date_text == nullptr || time_text == nullptr) return Status::DataTooLong;  // missing data
  uint8_t data[kClockBytes];
  core::clock_from_texts(date_text, time_text, data);
  return run_for_status(write, address, data, channel, timeout_ms);
}

// Storing the card count 300 shows the layout: header 56 00 02, then data 01 2C, sent as five
// bytes with code 0x0C. Null bytes are refused in write_with_prefix.
Status set_memory(Memory m, uint32_t address, uint32_t memory_address, const uint8_t* bytes, int32_t count,
                  uint32_t channel, uint32_t timeout_ms) {
  if (count < 1) return Status::Limit;
  // Must stay ahead of memory_header, where 256 becomes 0 and anything larger would wrap to a
  // wrong count.
  if (count > kMemoryCountLimit) return Status::DataTooLong;
  uint8_t header[4];
  const size_t n = memory_header(m, memory_address, count, header);
  return write_with_prefix(address, commands_of(m).write, {header, n}, bytes, count, kMemoryCountLimit, channel,
                           timeout_ms);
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

QELTA_API int32_t QELTA_CALL kacGetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                            uint32_t timeout_ms) {
  return core::code(kac::get_clock(kac::cmd::kGetClock, unsigned_arg(address), date_text, time_text,
                                   channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetDateTime(int32_t address, const char* date_text, const char* time_text,
                                            int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::set_clock(kac::cmd::kSetClock, unsigned_arg(address), date_text, time_text,
                                   channel_arg(channel), timeout_ms));
}

// The data buffer must hold count bytes. Afterwards data_count tells how many arrived, which can
// be fewer even on success.
QELTA_API int32_t QELTA_CALL kacGetEEData(int32_t address, uint8_t* data, int32_t* data_count, int32_t ee_address,
                                          int32_t count, int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::get_memory(Memory::Eeprom, unsigned_arg(address), data, data_count, unsigned_arg(ee_address),
                                    count, channel_arg(channel), timeout_ms));
}

// Takes the data before the memory address, the reverse of set_memory. Two bytes written at 0x56
// replace the stored card count that kacSetCardCount sets.
QELTA_API int32_t QELTA_CALL kacSetEEData(int32_t address, const uint8_t* data, int32_t ee_address, int32_t count,
                                          int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::set_memory(Memory::Eeprom, unsigned_arg(address), unsigned_arg(ee_address), data, count,
                                    channel_arg(channel), timeout_ms));
}

// RAM addresses travel as three bytes, so bits above 24 are dropped.
QELTA_API int32_t QELTA_CALL kacGetRAMData(int32_t address, uint8_t* data, int32_t* data_count, int32_t ram_address,
                                           int32_t count, int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::get_memory(Memory::Ram, unsigned_arg(address), data, data_count, unsigned_arg(ram_address),
                                    count, channel_arg(channel), timeout_ms));
}

// Visitor cards are stored through the same RAM write, so a range that overlaps their slots
// changes those cards.
QELTA_API int32_t QELTA_CALL kacSetRAMData(int32_t address, const uint8_t* data, int32_t ram_address, int32_t count,
                                           int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::set_memory(Memory::Ram, unsigned_arg(address), unsigned_arg(ram_address), data, count,
                                    channel_arg(channel), timeout_ms));
}

// Same two steps as for the other memories, with code 0x0D for both.
QELTA_API int32_t QELTA_CALL kacGetFlashData(int32_t address, uint8_t* data, int32_t* data_count, int32_t flash_address,
                                             int32_t count, int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::get_memory(Memory::Flash, unsigned_arg(address), data, data_count, unsigned_arg(flash_address),
                                    count, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetFlashData(int32_t address, const uint8_t* data, int32_t flash_address, int32_t count,
                                             int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::set_memory(Memory::Flash, unsigned_arg(address), unsigned_arg(flash_address), data, count,
                                    channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetParaData(int32_t address, uint8_t* data, int32_t* data_count, int32_t channel,
                                            uint32_t timeout_ms) {
  return core::code(
      kac::get_block(kac::cmd::kGetPara, unsigned_arg(address), data, data_count, channel_arg(channel), timeout_ms));
}

// Has no leading bytes, so the caller's data are the whole request, up to 280 bytes.
QELTA_API int32_t QELTA_CALL kacSetParaData(int32_t address, const uint8_t* data, int32_t length, int32_t channel,
                                            uint32_t timeout_ms) {
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::cmd::kSetPara, {}, data, length,
                                           kac::kParaDataLimit, channel_arg(channel), timeout_ms));
}

// Sends a single byte with the command of kacSetParaData, so it equals a parameter write of length
// 1.
QELTA_API int32_t QELTA_CALL kacSetLanMode(int32_t address, int32_t mode, int32_t channel, uint32_t timeout_ms) {
  const uint8_t data[] = {low8(mode)};
  ReplyBuffer<> reply;
  return core::code(kac::run(kac::cmd::kSetPara, unsigned_arg(address), data, reply, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetSysParaData(int32_t address, uint8_t* data, int32_t* data_count, int32_t channel,
                                               uint32_t timeout_ms) {
  return core::code(
      kac::get_block(kac::cmd::kGetSysPara, unsigned_arg(address), data, data_count, channel_arg(channel), timeout_ms));
}

// Shares the 280-byte limit with kacSetParaData; only the command code differs, 0x14 instead of
// 0x12.
QELTA_API int32_t QELTA_CALL kacSetSysParaData(int32_t address, const uint8_t* data, int32_t length, int32_t channel,
                                               uint32_t timeout_ms) {
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::cmd::kSetSysPara, {}, data, length,
                                           kac::kParaDataLimit, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetVersion(int32_t address, char* text, int32_t channel, uint32_t timeout_ms) {
  if (!core::outputs_present(text)) return QELTA_ERR_MISSING_OUTPUT;
  ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(kac::cmd::kGetVersion, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  // Reached only when kVersionBytes of data are present, as version_text gets a pointer without a
  // length. On errors text is not written.
  kac::version_text(reply.data().data(), text);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacGetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms) {
  if (!core::outputs_present(value)) return QELTA_ERR_MISSING_OUTPUT;
  ReplyBuffer<> reply;
  // A reply without data ends as NoData, so the index 0 below is valid and value keeps its old
  // content on failure.
  const core::Status s =
      kac::read_fields(kac::cmd::kGetSensor, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  *value = reply.data()[0];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacRelayAction(int32_t address, int32_t relay, int32_t action, int32_t channel,
                                            uint32_t timeout_ms) {
  const uint8_t r = low8(relay);
  const bool pair = r == 0x10 || r == 0x20;  // these relays switch by their own command
  // For the pair relays the high nibble becomes the relay number and the caller's action is
  // ignored: relay 0x20 with action 0 sends 02 01 with code 0x15. Relay 3 with action 0 sends 03
  // 00 with code 0x02.
  const uint8_t data[] = {pair ? static_cast<uint8_t>(r >> 4) : r, pair ? uint8_t{0x01} : low8(action)};
  ReplyBuffer<> reply;
  return core::code(kac::run(pair ? kac::cmd::kRelayPair : kac::cmd::kRelay, unsigned_arg(address), data, reply,
                             channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetReader(int32_t address, int32_t byte1, int32_t byte2, const uint8_t* data,
                                          int32_t length, int32_t channel, uint32_t timeout_ms) {
  // These two bytes go in front of the data and do not count towards kReaderDataLimit.
  const uint8_t prefix[] = {low8(byte1), low8(byte2)};
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::cmd::kSetReader, prefix, data, length,
                                           kac::kReaderDataLimit, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacSetReaderRW(int32_t address, int32_t byte1, int32_t byte2, int32_t byte3,
                                            const uint8_t* data, int32_t length, int32_t channel, uint32_t timeout_ms) {
  // One leading byte more than kacSetReader, hence the lower data limit.
  const uint8_t prefix[] = {low8(byte1), low8(byte2), low8(byte3)};
  return core::code(kac::write_with_prefix(unsigned_arg(address), kac::cmd::kSetReaderRw, prefix, data, length,
                                           kac::kReaderRwDataLimit, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacGetMifare(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4,
                                          int32_t* p5, int32_t channel, uint32_t timeout_ms) {
  // All five pointers are required; with one missing, no command is sent.
  if (!core::outputs_present(p1, p2, p3, p4, p5)) return QELTA_ERR_MISSING_OUTPUT;
  ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(kac::cmd::kGetMifare, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  using L = kac::MifareLayout;
  // Data bytes 05 A3 07 02 give p1 = 5, p3 = 10, p4 = 3, p5 = 7 and p2 = 2. The pointer refers to
  // the local reply buffer, so the values are copied out before returning.
  const uint8_t* d = reply.data().data();
  *p1 = d[L::kP1];
  *p3 = d[L::kP3P4] >> 4;
  *p4 = d[L::kP3P4] & 0x0F;
  *p5 = d[L::kP5];
  *p2 = d[L::kP2];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacSetMifare(int32_t address, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                                          const uint8_t* key, int32_t channel, uint32_t timeout_ms) {
  if (key == nullptr) return QELTA_ERR_DATA_TOO_LONG;  // missing data, as the transactions treat it
  using L = kac::MifareLayout;
  // Four parameter bytes and six key bytes, ten in all, each assigned below.
  uint8_t data[L::kKey + kac::kMifareKeySize];
  data[L::kP1] = low8(p1);
  // p3 = 10 and p4 = 3 give 163, or 0xA3. Only the low four bits of each survive: the cast drops
  // what p3 carries above them, and the mask keeps p4 out of the high nibble.
  data[L::kP3P4] = static_cast<uint8_t>(low8(p3) * 16 + (low8(p4) & 0x0F));
  data[L::kP5] = low8(p5);
  data[L::kP2] = low8(p2);
  // Reads exactly six bytes; no key length is passed, so the caller must provide that many.
  std::memcpy(data + L::kKey, key, kac::kMifareKeySize);
  ReplyBuffer<> reply;
  return core::code(
      kac::run(kac::cmd::kSetMifare, unsigned_arg(address), data, reply, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacInitial(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                        uint32_t timeout_ms) {
  // Other kinds return success without contacting the controller, so QELTA_OK alone does not show
  // that a command was sent.
  if (kind != 3 && kind != 4) return QELTA_OK;
  const uint8_t data[] = {low8(value)};
  ReplyBuffer<> reply;
  // Kind 3 uses code 0x03 and kind 4 code 0x09; both carry the one value byte.
  return core::code(kac::run(kind == 3 ? kac::cmd::kInitialA : kac::cmd::kInitialB, unsigned_arg(address), data, reply,
                             channel_arg(channel), timeout_ms));
}

}  // extern "C"
