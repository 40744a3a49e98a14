// The reader's settings and actions, each one transaction: a read request whose reply carries
// the value at a fixed offset, or a write request with a few data bytes.
#include <cstring>
#include <initializer_list>

#include "core/c_args.h"
#include "dlm/frame.h"
#include "dlm/transaction.h"
#include "qelta.h"

namespace qelta::dlm {
namespace {

using core::Status;

// What a read request brings back: `size` bytes at reply offset `offset`.
struct Field {
  // Sent as the command byte of the read request.
  uint8_t command;
  // Goes into the read as the room for the reply. It must not exceed kTemplateCapacity, which
  // sizes the buffer in read_field.
  int32_t capacity;
  // Counted from the start of the whole reply, not from its data, which begins at 10.
  int32_t offset;
  // A field read through read_values may have at most 4 bytes, and at least one for each output.
  int32_t size;
};

// Read command 0x64 answers the parameter block; its readers take one field each.
constexpr uint8_t kParameterBlock = 0x64;
constexpr int32_t kTemplateSize = 386;
// The template ends at 15 + 386 = 401, and the end byte and CRC bring the reply to 404 bytes,
// which fits in 420.
constexpr int32_t kTemplateCapacity = 420;

constexpr Field kStatus{0x04, 40, 10, 1};
// The block reaches at least offset 40 (the security level), so a reply of 44 bytes or more:
// every reader of it takes the whole reply, or the rest would be left on the channel.
constexpr Field kReleaseCode{kParameterBlock, kDefaultCapacity, 22, 10};
// Follows the release code directly: 22 + 10 = 32.
constexpr Field kDuplexTime{kParameterBlock, kDefaultCapacity, 32, 1};
constexpr Field kFingersSecurity{kParameterBlock, kDefaultCapacity, 40, 1};
constexpr Field kReadCardParameter{0x36, 40, 10, 4};
constexpr Field kFingerParameter{0x37, 40, 10, 2};
constexpr Field kFingerTemplate{0x4A, kTemplateCapacity, 15, kTemplateSize};

// Some numbers serve as read and as write commands, and the request kind tells them apart. 0x4A is
// the one to watch: read, it fetches the finger template; written, it is kFingerDel.
constexpr uint8_t kSetStatus = 0x04, kSetReleaseCode = 0x16, kSetLedBuzzer = 0x17, kSetDuplexTime = 0x18,
                  kSetReadCardParameter = 0x36, kSetFingerParameter = 0x37, kSetFingersSecurity = 0x38, kSend232 = 0x3A,
                  kFingerDel = 0x4A, kFingerFirst = 0x4B, kFingerSecond = 0x4C, kSetDeviceId = 0x5A,
                  kSetRfsimMode = 0x3F;
constexpr int32_t kBlockSize = 6;

// The common path of the getters: one read request, then a copy of the field out of the reply. out
// is written only on success and must hold field.size bytes.
Status read_field(int32_t channel, int32_t address, const Field& field, uint8_t* out, uint32_t timeout_ms) {
  if (!core::outputs_present(out)) return Status::MissingOutput;
  // One byte beyond the largest capacity, for the 0 that channel_read sets after the data.
  uint8_t reply[kTemplateCapacity + 1] = {};
  int32_t length = field.capacity;
  const Status s =
      read_command(core::channel_arg(channel), core::low8(address), field.command, reply, &length, timeout_ms);
  if (!ok(s)) return s;
  // Without this check a short reply would yield its CRC bytes or the buffer's zeros as a value.
  // The duplex time at 32 needs at least 32 + 1 + 3 = 36 bytes.
  if (!holds_field(length, field.offset, field.size)) return Status::NoData;
  std::memcpy(out, reply + field.offset, static_cast<size_t>(field.size));
  return Status::Ok;
}

// Fields of one byte into the caller's 32-bit values, in order.
Status read_values(int32_t channel, int32_t address, const Field& field, std::initializer_list<int32_t*> values,
                   uint32_t timeout_ms) {
  // All pointers are checked before the request goes out, so a missing one costs no exchange and
  // leaves the others unwritten.
  for (const int32_t* value : values)
    if (!core::outputs_present(value)) return Status::MissingOutput;
  uint8_t bytes[4];
  const Status s = read_field(channel, address, field, bytes, timeout_ms);
  if (!ok(s)) return s;
  int32_t i = 0;
  // Bytes widen without sign, so values run from 0 to 255.
  for (int32_t* value : values) *value = bytes[i++];
  return Status::Ok;
}

// The common path of the setters. The reply is received into a local buffer and dropped; only the
// status comes back. data may be null when length is 0, as the finger commands use it.
Status write_data(int32_t channel, int32_t address, uint8_t command, const uint8_t* data, int32_t length,
                  uint32_t timeout_ms) {
  uint8_t reply[kWriteReplyCapacity + 1];
  int32_t reply_length = kWriteReplyCapacity;
  return write_command(core::channel_arg(channel), core::low8(address), command, data, length, reply, &reply_length,
                       timeout_ms);
}

// Each value is cut to its low byte without a range check: 0x1FF and -1 both go out as 0xFF. The
// list must not exceed the 16 bytes of data.
Status write_bytes(int32_t channel, int32_t address, uint8_t command, std::initializer_list<int32_t> values,
                   uint32_t timeout_ms) {
  uint8_t data[16];
  int32_t n = 0;
  for (int32_t v : values) data[n++] = static_cast<uint8_t>(v);
  return write_data(channel, address, command, data, n, timeout_ms);
}

// Two leading bytes and a caller's 6-byte block.
Status write_with_block(int32_t channel, int32_t address, uint8_t command, std::initializer_list<int32_t> lead,
                        const uint8_t* block, uint32_t timeout_ms) {
  // A block that data_present refuses ends the call before anything is sent.
  if (!core::data_present(block, kBlockSize)) return Status::DataTooLong;
  uint8_t data[16];
  int32_t n = 0;
  for (int32_t v : lead) data[n++] = static_cast<uint8_t>(v);
  std::memcpy(data + n, block, kBlockSize);
  // The longest use has four leading bytes, so 10 data bytes in all.
  return write_data(channel, address, command, data, n + kBlockSize, timeout_ms);
}

}  // namespace
}  // namespace qelta::dlm

using namespace qelta::dlm;
using qelta::core::code;

extern "C" {

QELTA_API int32_t QELTA_CALL dlmGetStatus(int32_t channel, int32_t address, int32_t* status, uint32_t timeout_ms) {
  return code(read_values(channel, address, kStatus, {status}, timeout_ms));
}

// Sends two bytes, while dlmGetStatus brings back one.
QELTA_API int32_t QELTA_CALL dlmSetStatus(int32_t channel, int32_t address, int32_t first, int32_t second,
                                          uint32_t timeout_ms) {
  return code(write_bytes(channel, address, kSetStatus, {first, second}, timeout_ms));
}

// Copies 10 raw bytes and adds no terminator, so release_code must hold 10 and is not a C string
// by itself.
QELTA_API int32_t QELTA_CALL dlmGetReleaseCode(int32_t channel, int32_t address, uint8_t* release_code,
                                               uint32_t timeout_ms) {
  return code(read_field(channel, address, kReleaseCode, release_code, timeout_ms));
}

// The text goes out without its terminator and is not padded to the 10 bytes that
// dlmGetReleaseCode returns. A null text counts as empty and gives a request without data.
QELTA_API int32_t QELTA_CALL dlmSetReleaseCode(int32_t channel, int32_t address, const char* text,
                                               uint32_t timeout_ms) {
  // One character more than a request carries is enough to refuse the text.
  const size_t length = text == nullptr ? 0 : strnlen(text, kMaxData + 1);
  return code(write_data(channel, address, kSetReleaseCode, reinterpret_cast<const uint8_t*>(text),
                         static_cast<int32_t>(length), timeout_ms));
}

// The two leading bytes are fixed at 0, so led and buzzer travel as the third and fourth data
// bytes.
QELTA_API int32_t QELTA_CALL dlmSetLedBuzzer(int32_t channel, int32_t address, int32_t led, int32_t buzzer,
                                             uint32_t timeout_ms) {
  return code(write_bytes(channel, address, kSetLedBuzzer, {0x00, 0x00, led, buzzer}, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmGetDuplexTime(int32_t channel, int32_t address, int32_t* duplex_time,
                                              uint32_t timeout_ms) {
  return code(read_values(channel, address, kDuplexTime, {duplex_time}, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmSetDuplexTime(int32_t channel, int32_t address, int32_t duplex_time,
                                              uint32_t timeout_ms) {
  return code(write_bytes(channel, address, kSetDuplexTime, {duplex_time}, timeout_ms));
}

// The reply's order differs from the arguments' order, and the second byte holds two values. Bytes
// 01 23 45 67 give p1 = 0x01, p2 = 0x67, p3 = 2, p4 = 3 and p5 = 0x45.
QELTA_API int32_t QELTA_CALL dlmGetReadCardParameter(int32_t channel, int32_t address, int32_t* p1, int32_t* p2,
                                                     int32_t* p3, int32_t* p4, int32_t* p5, uint32_t timeout_ms) {
  // Checked here because read_field sees only the local array, not the five outputs.
  if (!qelta::core::outputs_present(p1, p2, p3, p4, p5)) return QELTA_ERR_MISSING_OUTPUT;
  uint8_t b[4];
  const auto s = read_field(channel, address, kReadCardParameter, b, timeout_ms);
  if (!ok(s)) return code(s);
  *p1 = b[0];
  *p2 = b[3];
  *p3 = b[1] >> 4;
  *p4 = b[1] & 0x0F;
  *p5 = b[2];
  return QELTA_OK;
}

// Packs the values in the order dlmGetReadCardParameter unpacks them, then appends the 6-byte
// block, which the getter does not return. Keep the two in step when changing either.
QELTA_API int32_t QELTA_CALL dlmSetReadCardParameter(int32_t channel, int32_t address, int32_t a1, int32_t a2,
                                                     int32_t a3, int32_t a4, int32_t a5, const uint8_t* block,
                                                     uint32_t timeout_ms) {
  // a4 is masked so that it cannot spill into a3. With a3 = 2 and a4 = 3 the byte is 0x23; bits of
  // a3 above its low four are lost in the cut to a byte.
  const int32_t nibbles = (a3 << 4) + (a4 & 0x0F);
  return code(write_with_block(channel, address, kSetReadCardParameter, {a1, nibbles, a5, a2}, block, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmGetFingerParameter(int32_t channel, int32_t address, int32_t* first, int32_t* second,
                                                   uint32_t timeout_ms) {
  return code(read_values(channel, address, kFingerParameter, {first, second}, timeout_ms));
}

// Sends 8 data bytes, the two values and the block; dlmGetFingerParameter reads back only the two
// values.
QELTA_API int32_t QELTA_CALL dlmSetFingerParameter(int32_t channel, int32_t address, int32_t first, int32_t second,
                                                   const uint8_t* block, uint32_t timeout_ms) {
  return code(write_with_block(channel, address, kSetFingerParameter, {first, second}, block, timeout_ms));
}

// Reads the level out of the parameter block, whereas dlmSetFingersSecurity writes it with a
// command of its own.
QELTA_API int32_t QELTA_CALL dlmGetFingersSecurity(int32_t channel, int32_t address, int32_t* level,
                                                   uint32_t timeout_ms) {
  return code(read_values(channel, address, kFingersSecurity, {level}, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmSetFingersSecurity(int32_t channel, int32_t address, int32_t level,
                                                   uint32_t timeout_ms) {
  return code(write_bytes(channel, address, kSetFingersSecurity, {level}, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmSetRFSIMMode(int32_t channel, int32_t address, int32_t mode, uint32_t timeout_ms) {
  return code(write_bytes(channel, address, kSetRfsimMode, {mode}, timeout_ms));
}

// address selects the reader for this request; new_id travels as the single data byte, so only its
// low 8 bits count.
QELTA_API int32_t QELTA_CALL dlmSetDeviceID(int32_t channel, int32_t address, int32_t new_id, uint32_t timeout_ms) {
  return code(write_bytes(channel, address, kSetDeviceId, {new_id}, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlmSetSend232(int32_t channel, int32_t address, int32_t /*unused1*/, int32_t /*unused2*/,
                                           uint32_t timeout_ms) {
  // A brace list, not a string literal, so sizeof gives exactly the 9 bytes sent, with no
  // terminating 0.
  static constexpr uint8_t kTestLine[] = {'0', '0', '1', '2', '3', '4', '5', '6', '\n'};
  return code(write_data(channel, address, kSend232, kTestLine, sizeof kTestLine, timeout_ms));
}

// Without data the request is the bare 11-byte frame with L = 1; the two calls below differ from
// it only in the command.
QELTA_API int32_t QELTA_CALL dlm57MFFingerDel(int32_t channel, int32_t address, uint32_t timeout_ms) {
  return code(write_data(channel, address, kFingerDel, nullptr, 0, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlm57MFFingerFirst(int32_t channel, int32_t address, uint32_t timeout_ms) {
  return code(write_data(channel, address, kFingerFirst, nullptr, 0, timeout_ms));
}

QELTA_API int32_t QELTA_CALL dlm57MFFingerSecond(int32_t channel, int32_t address, uint32_t timeout_ms) {
  return code(write_data(channel, address, kFingerSecond, nullptr, 0, timeout_ms));
}

// length is output only: its value on entry is not read, so template_out must hold 386 bytes
// whatever length says. On failure both outputs stay as they were.
QELTA_API int32_t QELTA_CALL dlm57MFFingerGet(int32_t channel, int32_t address, uint8_t* template_out, int32_t* length,
                                              uint32_t timeout_ms) {
  if (!qelta::core::outputs_present(template_out, length)) return QELTA_ERR_MISSING_OUTPUT;
  const auto s = read_field(channel, address, kFingerTemplate, template_out, timeout_ms);
  if (ok(s)) *length = kTemplateSize;
  return code(s);
}

}  // extern "C"
