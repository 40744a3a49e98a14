// The QV commands: each packs its request data, runs one ksQVSet exchange with the code and
// reply capacity of its row in the command table, and unpacks the reply as the row says.
// Requests that would not fit their work area are refused with 1012 before anything is sent.
#include <cstring>
#include <vector>

#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "qv/frame.h"
#include "qv/transaction.h"
#include "tkb_frame/frame.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::low8;
using core::Status;
using core::unsigned_arg;

// What a command's request data are.
enum class Layout : uint8_t {
  None,
  Byte,         // one value byte
  Block,        // the caller's bytes as they are
  Records,      // a count byte and 23-byte authorization records
  Key,          // the 12 key bytes
  FourBytes,    // the first 4 bytes of the caller's buffer (zero past what it gave)
  Entries,      // a count byte and 3-byte matrix entries (row, column, value)
  Cells,        // a count byte and 2-byte matrix cells (row, column)
  Clock,        // the 7 clock bytes
  ReaderSetup,  // reader, data length + 1, mode, then the data
};

using tkb_frame::kNoDataCapacity;
using tkb_frame::Unpack;
using Command = tkb_frame::Command<Layout>;

// The reply capacities are the controllers' reply sizes with room to spare: 20 for a reply
// without data (a 13-byte frame), 40 for the device and clock replies, 128 for one
// authorization record, 240 and 280 for table and matrix data; the reader setup leaves the
// capacity at the exchange's default. The first read asks for the whole capacity, so a reply
// that outgrows it is cut there.
namespace cmd {
constexpr Command kInitialize{0x01, Layout::Byte, kNoDataCapacity, Unpack::Nothing};
constexpr Command kGetInfo{0x02, Layout::None, 40, Unpack::Counted};
constexpr Command kAddAuthorization{0x03, Layout::Records, kNoDataCapacity, Unpack::Nothing};
constexpr Command kDeleteAuthorization{0x04, Layout::Key, kNoDataCapacity, Unpack::Nothing};
constexpr Command kQueryAuthorization{0x05, Layout::Key, 128, Unpack::Counted};
constexpr Command kDeleteAllAuthorization{0x06, Layout::None, kNoDataCapacity, Unpack::Nothing};
constexpr Command kWriteTable{0x07, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadTable{0x08, Layout::FourBytes, 280, Unpack::Counted};
constexpr Command kMatrixWriteTable{0x09, Layout::Entries, kNoDataCapacity, Unpack::Nothing};
constexpr Command kMatrixReadTable{0x0A, Layout::Cells, 240, Unpack::Counted};
constexpr Command kWriteParameter{0x0B, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadParameter{0x0C, Layout::FourBytes, 280, Unpack::Counted};
constexpr Command kReadDeviceInfo{0x0D, Layout::None, 40, Unpack::Counted};
constexpr Command kSetTime{0x0E, Layout::Clock, kNoDataCapacity, Unpack::Nothing};
constexpr Command kGetTime{0x0F, Layout::None, 40, Unpack::Field, 7};  // the clock bytes
constexpr Command kReleaseAlarm{0x10, Layout::Byte, kNoDataCapacity, Unpack::Nothing};
constexpr Command kPublicFloor{0x12, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kSetReader{0x13, Layout::ReaderSetup, tkb_frame::kDefaultReplyCapacity, Unpack::Nothing};
// ksQVSub: the caller names the code.
constexpr Command sub(int32_t code) { return {low8(code), Layout::Block, 240, Unpack::Counted}; }
}  // namespace cmd

constexpr int32_t kLargestOnStack = 280;  // replies above this go to the heap
constexpr int32_t kWorkArea = 280;        // request work area of the pass-through commands
constexpr int32_t kMaxTableLength = 244;
constexpr int32_t kTableRequestBytes = 4;  // a table or parameter read sends 4 bytes
constexpr int32_t kMaxMatrixWrite = 81;
constexpr int32_t kMaxEntries = 255;  // the entry count travels as one byte
constexpr int32_t kEntrySize = 3, kCellSize = 2;
constexpr int32_t kReaderHeader = 3;
constexpr int32_t kClockBytes = 7;

struct Call {
  int32_t channel;
  int32_t address;
  int32_t* error_value;
  uint32_t timeout_ms;
};

// One exchange of `command` and its reply unpacked into `out`: the counted data (their count in
// `length`) or the clock bytes.
Status run(const Call& c, const Command& command, const uint8_t* data, int32_t length, uint8_t* out = nullptr,
           int32_t* out_length = nullptr) {
  if (!core::data_present(data, length)) return Status::DataTooLong;
  if (!tkb_frame::unpack_outputs_present(command.reply, out, out_length)) return Status::MissingOutput;
  uint8_t small[kLargestOnStack + 1];
  std::vector<uint8_t> large;
  if (command.reply_capacity > kLargestOnStack) large.resize(static_cast<size_t>(command.reply_capacity) + 1);
  uint8_t* reply = large.empty() ? small : large.data();
  int32_t received = command.reply_capacity;
  const Status s = qv::set(channel_arg(c.channel), unsigned_arg(c.address), command.code, data, length, reply,
                           &received, c.error_value, c.timeout_ms);
  if (!ok(s)) return s;
  // A field that did not arrive ahead of the CRC and end byte: 1003.
  return tkb_frame::unpack(command.reply, command.field_size, Status::NoData, reply, received, out, out_length);
}

int32_t value_command(const Call& c, const Command& command, int32_t value) {
  const uint8_t byte = low8(value);
  return code(run(c, command, &byte, 1));
}

// ksQVReadTable and ksQVReadParameter: the request bytes in the caller's buffer, of which the
// first 4 travel (zero past the given number); the reply data come back in the same buffer.
int32_t read_with_request(const Call& c, const Command& command, uint8_t* buffer, int32_t* length, int32_t limit) {
  if (!core::outputs_present(buffer, length)) return QELTA_ERR_MISSING_OUTPUT;
  if (*length > limit) return QELTA_ERR_LIMIT;
  uint8_t request[kTableRequestBytes] = {};
  if (*length > 0) std::memcpy(request, buffer, static_cast<size_t>(*length < 4 ? *length : 4));
  return code(run(c, command, request, kTableRequestBytes, buffer, length));
}

// A count byte, then `count` entries of `size` bytes from the caller.
int32_t counted_entries(const Call& c, const Command& command, int32_t count, const uint8_t* entries, int32_t size,
                        uint8_t* out = nullptr, int32_t* length = nullptr) {
  uint8_t request[1 + kMaxEntries * kEntrySize];
  if (!core::data_present(entries, count)) return QELTA_ERR_DATA_TOO_LONG;
  request[0] = low8(count);
  if (count > 0) std::memcpy(request + 1, entries, static_cast<size_t>(count * size));
  return code(run(c, command, request, 1 + count * size, out, length));
}

bool outside(int32_t value, int32_t limit) { return value < 0 || value > limit; }

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksQVSet(void* channel, int32_t address, int32_t command, uint8_t* data, int32_t length,
                                     uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms) {
  return code(qv::set(channel_arg(channel), unsigned_arg(address), unsigned_arg(command), data, length, reply,
                      reply_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksQVInitialize(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                            uint32_t timeout_ms) {
  return value_command({channel, address, error_value, timeout_ms}, cmd::kInitialize, value);
}

QELTA_API int32_t QELTA_CALL ksQVGetInfo(int32_t channel, int32_t address, uint8_t* out, int32_t* length,
                                         int32_t* error_value, uint32_t timeout_ms) {
  return code(run({channel, address, error_value, timeout_ms}, cmd::kGetInfo, nullptr, 0, out, length));
}

QELTA_API int32_t QELTA_CALL ksQVAddAuthorization(int32_t channel, int32_t address, int32_t count,
                                                  const void* descriptions, int32_t* error_value, uint32_t timeout_ms) {
  if (outside(count, kMaxEntries)) return QELTA_ERR_LIMIT;
  if (!core::data_present(descriptions, count)) return QELTA_ERR_DATA_TOO_LONG;
  uint8_t request[1 + kMaxEntries * qv::kRecordSize];
  request[0] = low8(count);
  const auto* description = static_cast<const uint8_t*>(descriptions);
  for (int32_t i = 0; i < count; ++i)
    qv::record_from_description(description + i * qv::kDescriptionSize, request + 1 + i * qv::kRecordSize);
  return code(
      run({channel, address, error_value, timeout_ms}, cmd::kAddAuthorization, request, 1 + count * qv::kRecordSize));
}

QELTA_API int32_t QELTA_CALL ksQVDeleteAuthorization(int32_t channel, int32_t address, const uint32_t* key,
                                                     int32_t* error_value, uint32_t timeout_ms) {
  if (key == nullptr) return QELTA_ERR_DATA_TOO_LONG;
  uint8_t request[qv::kKeySize];
  qv::key_bytes(key, request);
  return code(run({channel, address, error_value, timeout_ms}, cmd::kDeleteAuthorization, request, qv::kKeySize));
}

QELTA_API int32_t QELTA_CALL ksQVQueryAuthorization(int32_t channel, int32_t address, const uint32_t* key, uint8_t* out,
                                                    int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  if (key == nullptr) return QELTA_ERR_DATA_TOO_LONG;
  if (!core::outputs_present(out, length)) return QELTA_ERR_MISSING_OUTPUT;
  uint8_t request[qv::kKeySize];
  qv::key_bytes(key, request);
  return code(
      run({channel, address, error_value, timeout_ms}, cmd::kQueryAuthorization, request, qv::kKeySize, out, length));
}

QELTA_API int32_t QELTA_CALL ksQVDeleteAllAuthorization(int32_t channel, int32_t address, int32_t* error_value,
                                                        uint32_t timeout_ms) {
  return code(run({channel, address, error_value, timeout_ms}, cmd::kDeleteAllAuthorization, nullptr, 0));
}

QELTA_API int32_t QELTA_CALL ksQVWriteTable(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                            int32_t* error_value, uint32_t timeout_ms) {
  if (length > kMaxTableLength) return QELTA_ERR_LIMIT;
  return code(run({channel, address, error_value, timeout_ms}, cmd::kWriteTable, data, length));
}

QELTA_API int32_t QELTA_CALL ksQVReadTable(int32_t channel, int32_t address, uint8_t* buffer, int32_t* length,
                                           int32_t* error_value, uint32_t timeout_ms) {
  return read_with_request({channel, address, error_value, timeout_ms}, cmd::kReadTable, buffer, length,
                           kMaxTableLength);
}

QELTA_API int32_t QELTA_CALL ksQVMatrixWriteTable(int32_t channel, int32_t address, int32_t count,
                                                  const uint8_t* entries, int32_t /*unused*/, int32_t* error_value,
                                                  uint32_t timeout_ms) {
  if (outside(count, kMaxMatrixWrite)) return QELTA_ERR_LIMIT;
  return counted_entries({channel, address, error_value, timeout_ms}, cmd::kMatrixWriteTable, count, entries,
                         kEntrySize);
}

QELTA_API int32_t QELTA_CALL ksQVMatrixReadTable(int32_t channel, int32_t address, int32_t count, uint8_t* buffer,
                                                 int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  if (outside(count, kMaxEntries)) return QELTA_ERR_LIMIT;
  if (!core::outputs_present(buffer, length)) return QELTA_ERR_MISSING_OUTPUT;
  return counted_entries({channel, address, error_value, timeout_ms}, cmd::kMatrixReadTable, count, buffer, kCellSize,
                         buffer, length);
}

QELTA_API int32_t QELTA_CALL ksQVWriteParameter(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                                int32_t* error_value, uint32_t timeout_ms) {
  return code(run({channel, address, error_value, timeout_ms}, cmd::kWriteParameter, data, length));
}

QELTA_API int32_t QELTA_CALL ksQVReadParameter(int32_t channel, int32_t address, uint8_t* buffer, int32_t* length,
                                               int32_t* error_value, uint32_t timeout_ms) {
  return read_with_request({channel, address, error_value, timeout_ms}, cmd::kReadParameter, buffer, length, kWorkArea);
}

QELTA_API int32_t QELTA_CALL ksQVReadDeviceInfo(int32_t channel, int32_t address, uint8_t* out, int32_t* length,
                                                int32_t* error_value, uint32_t timeout_ms) {
  return code(run({channel, address, error_value, timeout_ms}, cmd::kReadDeviceInfo, nullptr, 0, out, length));
}

QELTA_API int32_t QELTA_CALL ksQVSetTime(int32_t channel, int32_t address, const char* date, const char* time,
                                         int32_t* error_value, uint32_t timeout_ms) {
  uint8_t clock[kClockBytes];
  core::clock_from_texts(date, time, clock);
  return code(run({channel, address, error_value, timeout_ms}, cmd::kSetTime, clock, kClockBytes));
}

QELTA_API int32_t QELTA_CALL ksQVGetTime(int32_t channel, int32_t address, char* date, char* time, int32_t* error_value,
                                         uint32_t timeout_ms) {
  if (!core::outputs_present(date, time)) return QELTA_ERR_MISSING_OUTPUT;
  uint8_t clock[kClockBytes];
  const Status s = run({channel, address, error_value, timeout_ms}, cmd::kGetTime, nullptr, 0, clock);
  if (ok(s)) core::clock_to_texts(clock, date, time);
  return code(s);
}

QELTA_API int32_t QELTA_CALL ksQVReleaseAlarm(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                              uint32_t timeout_ms) {
  return value_command({channel, address, error_value, timeout_ms}, cmd::kReleaseAlarm, value);
}

QELTA_API int32_t QELTA_CALL ksQVPublicFloor(int32_t channel, int32_t address, int32_t length, const uint8_t* data,
                                             int32_t /*unused*/, int32_t* error_value, uint32_t timeout_ms) {
  if (length > kWorkArea) return QELTA_ERR_LIMIT;
  return code(run({channel, address, error_value, timeout_ms}, cmd::kPublicFloor, data, length));
}

QELTA_API int32_t QELTA_CALL ksQVSetReader(int32_t channel, int32_t address, int32_t first, int32_t second,
                                           const uint8_t* data, int32_t length, int32_t* error_value,
                                           uint32_t timeout_ms) {
  if (outside(length, kWorkArea - kReaderHeader)) return QELTA_ERR_LIMIT;
  if (!core::data_present(data, length)) return QELTA_ERR_DATA_TOO_LONG;
  uint8_t request[kWorkArea] = {low8(first), low8(length + 1), low8(second)};
  if (length > 0) std::memcpy(request + kReaderHeader, data, static_cast<size_t>(length));
  return code(run({channel, address, error_value, timeout_ms}, cmd::kSetReader, request, kReaderHeader + length));
}

QELTA_API int32_t QELTA_CALL ksQVSub(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                     const int32_t* data_length, uint8_t* out, int32_t* length, int32_t* error_value,
                                     uint32_t timeout_ms) {
  if (!core::outputs_present(data_length, out, length)) return QELTA_ERR_MISSING_OUTPUT;
  if (!core::data_present(data, *data_length)) return QELTA_ERR_DATA_TOO_LONG;
  std::memset(out, 0, 4);
  if (*data_length > kWorkArea) return QELTA_ERR_LIMIT;
  return code(run({channel, address, error_value, timeout_ms}, cmd::sub(command), data, *data_length, out, length));
}

QELTA_API int32_t QELTA_CALL ksQVConstructRecord(int32_t leading, const char* card, int32_t option1, int32_t option2,
                                                 int32_t extra_length, const uint8_t* extra, uint8_t* record,
                                                 int32_t* record_length) {
  if (!core::data_present(extra, extra_length)) return QELTA_ERR_DATA_TOO_LONG;
  if (!core::outputs_present(record, record_length)) return QELTA_ERR_MISSING_OUTPUT;
  qv::write_record(record, low8(leading), card, low8(option1), low8(option2), extra, extra_length);
  *record_length = qv::kRecordSize;
  return QELTA_OK;
}

}  // extern "C"
