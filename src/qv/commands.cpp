// The QV commands: each packs its request data, runs one ksQVSet exchange with its own command
// code and reply capacity, and unpacks the reply. Requests that would not fit their work area
// are refused with 1012 before anything is sent.
#include <cstring>

#include "qelta.h"
#include "qv/frame.h"
#include "qv/transaction.h"
#include "tkb/fields.h"
#include "tkb/frame.h"

namespace {

using namespace qelta;
using core::Status;

enum Command : int32_t {
  kInitialize = 0x01,
  kGetInfo = 0x02,
  kAddAuthorization = 0x03,
  kDeleteAuthorization = 0x04,
  kQueryAuthorization = 0x05,
  kDeleteAllAuthorization = 0x06,
  kWriteTable = 0x07,
  kReadTable = 0x08,
  kMatrixWriteTable = 0x09,
  kMatrixReadTable = 0x0A,
  kWriteParameter = 0x0B,
  kReadParameter = 0x0C,
  kReadDeviceInfo = 0x0D,
  kSetTime = 0x0E,
  kGetTime = 0x0F,
  kReleaseAlarm = 0x10,
  kPublicFloor = 0x12,
  kSetReader = 0x13,
};

constexpr int32_t kShortCapacity = 20;  // replies that carry no data
constexpr int32_t kInfoCapacity = 40;
constexpr int32_t kQueryCapacity = 128;
constexpr int32_t kTableCapacity = 280;
constexpr int32_t kMatrixReadCapacity = 240;
constexpr int32_t kSubCapacity = 240;

constexpr int32_t kWorkArea = 280;  // request work area of the pass-through commands
constexpr int32_t kMaxTableLength = 244;
constexpr int32_t kTableRequestBytes = 4;  // a table or parameter read sends 4 bytes
constexpr int32_t kMaxMatrixWrite = 81;
constexpr int32_t kMaxEntries = 255;  // the entry count travels as one byte
constexpr int32_t kReaderHeader = 3;
constexpr int32_t kClockBytes = 7;

struct Call {
  int32_t channel;
  int32_t address;
  int32_t* error_value;
  uint32_t timeout_ms;
};

// One exchange into `reply` (capacity + 1 bytes); `received` is the reply length.
Status run(const Call& c, int32_t command, const uint8_t* data, int32_t length, int32_t capacity,
           uint8_t* reply, int32_t& received) {
  received = capacity;
  return qv::set(static_cast<uint32_t>(c.channel), c.address, command, data, length, reply,
                 &received, c.error_value, c.timeout_ms);
}

// A command whose reply carries nothing the host needs.
int32_t command_only(const Call& c, int32_t command, const uint8_t* data, int32_t length) {
  uint8_t reply[kShortCapacity + 1];
  int32_t received = 0;
  return code(run(c, command, data, length, kShortCapacity, reply, received));
}

// A read command: on success the reply data go to `out` and their count to `length`.
template <int32_t Capacity>
int32_t read_command(const Call& c, int32_t command, const uint8_t* data, int32_t data_length,
                     uint8_t* out, int32_t* length) {
  uint8_t reply[Capacity + 1];
  int32_t received = 0;
  const Status s = run(c, command, data, data_length, Capacity, reply, received);
  if (ok(s)) *length = qv::unpack(reply, received, out);
  return code(s);
}

int32_t value_command(const Call& c, int32_t command, int32_t value) {
  const auto byte = static_cast<uint8_t>(value);
  return command_only(c, command, &byte, 1);
}

// ksQVReadTable and ksQVReadParameter: the request bytes in the caller's buffer, of which the
// first 4 travel (zero past the given number); the reply data come back in the same buffer.
int32_t read_with_request(const Call& c, int32_t command, uint8_t* buffer, int32_t* length,
                          int32_t limit) {
  if (*length > limit) return QELTA_ERR_LIMIT;
  uint8_t request[kTableRequestBytes] = {};
  if (*length > 0) std::memcpy(request, buffer, static_cast<size_t>(*length < 4 ? *length : 4));
  return read_command<kTableCapacity>(c, command, request, kTableRequestBytes, buffer, length);
}

bool outside(int32_t value, int32_t limit) { return value < 0 || value > limit; }

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksQVSet(void* channel, int32_t address, int32_t command, uint8_t* data,
                                     int32_t length, uint8_t* reply, int32_t* reply_length,
                                     int32_t* error_value, uint32_t timeout_ms) {
  return code(qv::set(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel)), address, command,
                      data, length, reply, reply_length, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksQVInitialize(int32_t channel, int32_t address, int32_t value,
                                            int32_t* error_value, uint32_t timeout_ms) {
  return value_command({channel, address, error_value, timeout_ms}, kInitialize, value);
}

QELTA_API int32_t QELTA_CALL ksQVGetInfo(int32_t channel, int32_t address, uint8_t* out,
                                         int32_t* length, int32_t* error_value,
                                         uint32_t timeout_ms) {
  return read_command<kInfoCapacity>({channel, address, error_value, timeout_ms}, kGetInfo, nullptr,
                                     0, out, length);
}

QELTA_API int32_t QELTA_CALL ksQVAddAuthorization(int32_t channel, int32_t address, int32_t count,
                                                  const void* descriptions, int32_t* error_value,
                                                  uint32_t timeout_ms) {
  if (outside(count, kMaxEntries)) return QELTA_ERR_LIMIT;
  uint8_t request[1 + kMaxEntries * qv::kRecordSize];
  request[0] = static_cast<uint8_t>(count);
  const auto* description = static_cast<const uint8_t*>(descriptions);
  for (int32_t i = 0; i < count; ++i)
    qv::record_from_description(description + i * qv::kDescriptionSize,
                                request + 1 + i * qv::kRecordSize);
  return command_only({channel, address, error_value, timeout_ms}, kAddAuthorization, request,
                      1 + count * qv::kRecordSize);
}

QELTA_API int32_t QELTA_CALL ksQVDeleteAuthorization(int32_t channel, int32_t address,
                                                     const uint32_t* key, int32_t* error_value,
                                                     uint32_t timeout_ms) {
  uint8_t request[qv::kKeySize];
  qv::key_bytes(key, request);
  return command_only({channel, address, error_value, timeout_ms}, kDeleteAuthorization, request,
                      qv::kKeySize);
}

QELTA_API int32_t QELTA_CALL ksQVQueryAuthorization(int32_t channel, int32_t address,
                                                    const uint32_t* key, uint8_t* out,
                                                    int32_t* length, int32_t* error_value,
                                                    uint32_t timeout_ms) {
  uint8_t request[qv::kKeySize];
  qv::key_bytes(key, request);
  return read_command<kQueryCapacity>({channel, address, error_value, timeout_ms},
                                      kQueryAuthorization, request, qv::kKeySize, out, length);
}

QELTA_API int32_t QELTA_CALL ksQVDeleteAllAuthorization(int32_t channel, int32_t address,
                                                        int32_t* error_value, uint32_t timeout_ms) {
  return command_only({channel, address, error_value, timeout_ms}, kDeleteAllAuthorization, nullptr,
                      0);
}

QELTA_API int32_t QELTA_CALL ksQVWriteTable(int32_t channel, int32_t address, const uint8_t* data,
                                            int32_t length, int32_t* error_value,
                                            uint32_t timeout_ms) {
  if (length > kMaxTableLength) return QELTA_ERR_LIMIT;
  return command_only({channel, address, error_value, timeout_ms}, kWriteTable, data, length);
}

QELTA_API int32_t QELTA_CALL ksQVReadTable(int32_t channel, int32_t address, uint8_t* buffer,
                                           int32_t* length, int32_t* error_value,
                                           uint32_t timeout_ms) {
  return read_with_request({channel, address, error_value, timeout_ms}, kReadTable, buffer, length,
                           kMaxTableLength);
}

QELTA_API int32_t QELTA_CALL ksQVMatrixWriteTable(int32_t channel, int32_t address, int32_t count,
                                                  const uint8_t* entries, int32_t /*unused*/,
                                                  int32_t* error_value, uint32_t timeout_ms) {
  if (outside(count, kMaxMatrixWrite)) return QELTA_ERR_LIMIT;
  uint8_t request[1 + kMaxMatrixWrite * 3];
  request[0] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(request + 1, entries, static_cast<size_t>(count) * 3);
  return command_only({channel, address, error_value, timeout_ms}, kMatrixWriteTable, request,
                      1 + count * 3);
}

QELTA_API int32_t QELTA_CALL ksQVMatrixReadTable(int32_t channel, int32_t address, int32_t count,
                                                 uint8_t* buffer, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms) {
  if (outside(count, kMaxEntries)) return QELTA_ERR_LIMIT;
  uint8_t request[1 + kMaxEntries * 2];
  request[0] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(request + 1, buffer, static_cast<size_t>(count) * 2);
  return read_command<kMatrixReadCapacity>({channel, address, error_value, timeout_ms},
                                           kMatrixReadTable, request, 1 + count * 2, buffer,
                                           length);
}

QELTA_API int32_t QELTA_CALL ksQVWriteParameter(int32_t channel, int32_t address,
                                                const uint8_t* data, int32_t length,
                                                int32_t* error_value, uint32_t timeout_ms) {
  return command_only({channel, address, error_value, timeout_ms}, kWriteParameter, data, length);
}

QELTA_API int32_t QELTA_CALL ksQVReadParameter(int32_t channel, int32_t address, uint8_t* buffer,
                                               int32_t* length, int32_t* error_value,
                                               uint32_t timeout_ms) {
  return read_with_request({channel, address, error_value, timeout_ms}, kReadParameter, buffer,
                           length, kWorkArea);
}

QELTA_API int32_t QELTA_CALL ksQVReadDeviceInfo(int32_t channel, int32_t address, uint8_t* out,
                                                int32_t* length, int32_t* error_value,
                                                uint32_t timeout_ms) {
  return read_command<kInfoCapacity>({channel, address, error_value, timeout_ms}, kReadDeviceInfo,
                                     nullptr, 0, out, length);
}

QELTA_API int32_t QELTA_CALL ksQVSetTime(int32_t channel, int32_t address, const char* date,
                                         const char* time, int32_t* error_value,
                                         uint32_t timeout_ms) {
  uint8_t clock[kClockBytes];
  tkb::clock_bytes(date, time, clock);
  return command_only({channel, address, error_value, timeout_ms}, kSetTime, clock, kClockBytes);
}

QELTA_API int32_t QELTA_CALL ksQVGetTime(int32_t channel, int32_t address, char* date, char* time,
                                         int32_t* error_value, uint32_t timeout_ms) {
  uint8_t reply[kInfoCapacity + 1];
  int32_t received = 0;
  const Status s = run({channel, address, error_value, timeout_ms}, kGetTime, nullptr, 0,
                       kInfoCapacity, reply, received);
  if (!ok(s)) return code(s);
  // The clock bytes must have arrived, ahead of the CRC and end byte.
  if (received < qv::kReplyDataOffset + kClockBytes + qv::kReplyTrailer) return QELTA_ERR_NO_DATA;
  tkb::clock_texts(reply + qv::kReplyDataOffset, date, time);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksQVReleaseAlarm(int32_t channel, int32_t address, int32_t value,
                                              int32_t* error_value, uint32_t timeout_ms) {
  return value_command({channel, address, error_value, timeout_ms}, kReleaseAlarm, value);
}

QELTA_API int32_t QELTA_CALL ksQVPublicFloor(int32_t channel, int32_t address, int32_t length,
                                             const uint8_t* data, int32_t /*unused*/,
                                             int32_t* error_value, uint32_t timeout_ms) {
  if (length > kWorkArea) return QELTA_ERR_LIMIT;
  return command_only({channel, address, error_value, timeout_ms}, kPublicFloor, data, length);
}

QELTA_API int32_t QELTA_CALL ksQVSetReader(int32_t channel, int32_t address, int32_t first,
                                           int32_t second, const uint8_t* data, int32_t length,
                                           int32_t* error_value, uint32_t timeout_ms) {
  if (outside(length, kWorkArea - kReaderHeader)) return QELTA_ERR_LIMIT;
  uint8_t request[kWorkArea] = {static_cast<uint8_t>(first), static_cast<uint8_t>(length + 1),
                                static_cast<uint8_t>(second)};
  if (length > 0) std::memcpy(request + kReaderHeader, data, static_cast<size_t>(length));
  // This command leaves the reply capacity at its default.
  uint8_t reply[tkb::kWorkSize + 1];
  int32_t received = 0;
  return code(run({channel, address, error_value, timeout_ms}, kSetReader, request,
                  kReaderHeader + length, tkb::kWorkSize, reply, received));
}

QELTA_API int32_t QELTA_CALL ksQVSub(int32_t channel, int32_t address, int32_t command,
                                     const uint8_t* data, const int32_t* data_length, uint8_t* out,
                                     int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  std::memset(out, 0, 4);
  if (*data_length > kWorkArea) return QELTA_ERR_LIMIT;
  return read_command<kSubCapacity>({channel, address, error_value, timeout_ms}, command, data,
                                    *data_length, out, length);
}

QELTA_API int32_t QELTA_CALL ksQVConstructRecord(int32_t leading, const char* card, int32_t option1,
                                                 int32_t option2, int32_t extra_length,
                                                 const uint8_t* extra, uint8_t* record,
                                                 int32_t* record_length) {
  qv::write_record(record, static_cast<uint8_t>(leading), card, static_cast<uint8_t>(option1),
                   static_cast<uint8_t>(option2), extra, extra_length);
  *record_length = qv::kRecordSize;
  return QELTA_OK;
}

}  // extern "C"
