// KR I/O units, reached through the device items of the TKB controller in front of them: each
// export is one device-item read or write (the TKB commands 0x1A and 0x19, with their reply
// capacities) of one row of the item table.
#include <cstring>

#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "tkb/commands.h"

namespace {

using namespace qelta::tkb;
using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::low8;
using qelta::core::Status;
using qelta::core::unsigned_arg;

// One KR item: the item code (the c of the device item) and the size of its value, as the unit
// answers it on a read and takes it on a write.
struct Item {
  int32_t code;
  int32_t size;
};
namespace item {
constexpr Item kRelayStatus{3, 1}, kSensorStatus{4, 1}, kReaderStatus{50, 1}, kMiare{54, 4}, kInfo{100, 49},
    kReadTime{12, 7};
constexpr Item kWriteSensor{6, 2}, kRelayPulseTime{7, 3}, kWriteTime{13, 7}, kDoorSensorTime{19, 2}, kDoorRelay{21, 1},
    kAlarmRelay{23, 1}, kWriteReaderStatus{50, 2};
}  // namespace item
constexpr uint32_t kTimeScale = 100;  // times travel in hundredths

// The unit in front of which controller, and which one.
struct Unit {
  int32_t channel;
  int32_t address;
  int32_t a;
  int32_t b;
  int32_t* error_value;
  uint32_t timeout_ms;
};

// Reads an item; `value` receives its bytes only when the unit answered exactly the item's size
// (a reply of another length is no error, and `matched` then stays false).
Status read_item(const Unit& u, const Item& item, uint8_t* value, bool* matched = nullptr) {
  uint8_t area[kUnpackSize] = {};
  int32_t length = 0;
  const Status s = read_device(channel_arg(u.channel), unsigned_arg(u.address), u.a, u.b, item.code, area, &length,
                               u.error_value, u.timeout_ms);
  const bool same = ok(s) && length == item.size;
  if (same) std::memcpy(value, area, static_cast<size_t>(item.size));
  if (matched != nullptr) *matched = same;
  return s;
}

int32_t read_value(const Unit& u, const Item& item, int32_t* value) {
  if (!qelta::core::outputs_present(value)) return code(Status::MissingOutput);
  *value = 0;
  uint8_t bytes[4] = {};
  const Status s = read_item(u, item, bytes);
  if (ok(s)) *value = static_cast<int32_t>(qelta::core::get_le32(bytes));
  return code(s);
}

int32_t write_item(const Unit& u, const Item& item, const uint8_t* data) {
  return code(write_device(channel_arg(u.channel), unsigned_arg(u.address), u.a, u.b, item.code, data, item.size,
                           u.error_value, u.timeout_ms));
}

// A value of one byte or two (little-endian), as the item's size says.
int32_t write_value(const Unit& u, const Item& item, uint32_t value) {
  uint8_t data[2];
  qelta::core::put_le16(data, value);
  return write_item(u, item, data);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL krReadRelayStatus(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t* value,
                                               int32_t* error_value, uint32_t timeout_ms) {
  return read_value({channel, address, a, b, error_value, timeout_ms}, item::kRelayStatus, value);
}

QELTA_API int32_t QELTA_CALL krReadSensorStatus(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t* value,
                                                int32_t* error_value, uint32_t timeout_ms) {
  return read_value({channel, address, a, b, error_value, timeout_ms}, item::kSensorStatus, value);
}

QELTA_API int32_t QELTA_CALL krReadReaderStatus(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t* value,
                                                int32_t* error_value, uint32_t timeout_ms) {
  return read_value({channel, address, a, b, error_value, timeout_ms}, item::kReaderStatus, value);
}

QELTA_API int32_t QELTA_CALL krReadMiare(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t* value,
                                         int32_t* error_value, uint32_t timeout_ms) {
  return read_value({channel, address, a, b, error_value, timeout_ms}, item::kMiare, value);
}

QELTA_API int32_t QELTA_CALL krReadInfo(int32_t channel, int32_t address, int32_t a, int32_t b, uint8_t* output,
                                        int32_t* error_value, uint32_t timeout_ms) {
  if (!qelta::core::outputs_present(output)) return code(Status::MissingOutput);
  return code(read_item({channel, address, a, b, error_value, timeout_ms}, item::kInfo, output));
}

QELTA_API int32_t QELTA_CALL krReadTime(int32_t channel, int32_t address, int32_t a, int32_t b, char* date, char* time,
                                        int32_t* error_value, uint32_t timeout_ms) {
  if (!qelta::core::outputs_present(date, time)) return code(Status::MissingOutput);
  std::memset(date, 0, 4);
  std::memset(time, 0, 4);
  uint8_t clock[7];
  bool matched = false;
  const Status s = read_item({channel, address, a, b, error_value, timeout_ms}, item::kReadTime, clock, &matched);
  if (matched) qelta::core::clock_to_texts(clock, date, time);
  return code(s);
}

QELTA_API int32_t QELTA_CALL krWriteSensor(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t value,
                                           int32_t* error_value, uint32_t timeout_ms) {
  return write_value({channel, address, a, b, error_value, timeout_ms}, item::kWriteSensor, unsigned_arg(value));
}

QELTA_API int32_t QELTA_CALL krWriteDoorSensorTime(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t time,
                                                   int32_t* error_value, uint32_t timeout_ms) {
  return write_value({channel, address, a, b, error_value, timeout_ms}, item::kDoorSensorTime,
                     unsigned_arg(time) * kTimeScale);
}

QELTA_API int32_t QELTA_CALL krWriteDoorRelay(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t value,
                                              int32_t* error_value, uint32_t timeout_ms) {
  return write_value({channel, address, a, b, error_value, timeout_ms}, item::kDoorRelay, unsigned_arg(value));
}

QELTA_API int32_t QELTA_CALL krWriteAlarmRelay(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t value,
                                               int32_t* error_value, uint32_t timeout_ms) {
  return write_value({channel, address, a, b, error_value, timeout_ms}, item::kAlarmRelay, unsigned_arg(value));
}

QELTA_API int32_t QELTA_CALL krWriteReaderStatus(int32_t channel, int32_t address, int32_t a, int32_t b, int32_t value,
                                                 int32_t* error_value, uint32_t timeout_ms) {
  return write_value({channel, address, a, b, error_value, timeout_ms}, item::kWriteReaderStatus, unsigned_arg(value));
}

QELTA_API int32_t QELTA_CALL krWriteRelayPulseTime(int32_t channel, int32_t address, int32_t a, int32_t b,
                                                   int32_t relay, int32_t time, int32_t* error_value,
                                                   uint32_t timeout_ms) {
  uint8_t data[3] = {low8(relay)};
  qelta::core::put_le16(data + 1, unsigned_arg(time) * kTimeScale);
  return write_item({channel, address, a, b, error_value, timeout_ms}, item::kRelayPulseTime, data);
}

QELTA_API int32_t QELTA_CALL krWriteTime(int32_t channel, int32_t address, int32_t a, int32_t b, const char* date,
                                         const char* time, int32_t* error_value, uint32_t timeout_ms) {
  uint8_t clock[7];
  qelta::core::clock_from_texts(date, time, clock);
  return write_item({channel, address, a, b, error_value, timeout_ms}, item::kWriteTime, clock);
}

}  // extern "C"
