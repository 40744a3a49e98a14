// KAC67 controllers: the KAC frame and poll with their own command codes for the clock, the
// memory, cards and relays. Every export is one row of the table below over a KAC transaction.
#include <cstring>

#include "core/c_args.h"
#include "core/trace.h"
#include "kac/records.h"
#include "kac/variants/commands.h"
#include "kac/variants/records.h"
#include "qelta/codecs.h"

namespace qelta::variants {

using core::Status;
using kac::Command;
using kac::ReplyBuffer;
using kac::Via;

namespace {

// Capacities: the default 276 except for the answers of known short length (a status-only
// answer is 13 bytes, hence 30; the card-reading parameters 18, hence 40).
namespace cmd {
constexpr Command kSetDoorRelayMode{0x02, Via::Write};
constexpr Command kGetSensor{0x02, Via::Read, 0, 2};  // the 16-bit sensor word
constexpr Command kGetClock{0x0C, Via::Read, 0, kac::kClockBytes};
constexpr Command kSetClock{0x0D, Via::Write};
constexpr Command kRelayValue{0x14, Via::Write, 30};
constexpr Command kRelayPair{0x15, Via::Write, 30};  // 00 and the value
constexpr Command kRelayOther{0x17, Via::Write, 30};
constexpr Command kWriteMemory{0x28, Via::Write};
constexpr Command kReadMemory{0x29, Via::Write};
constexpr Command kAddCard{0x2A, Via::Write};
constexpr Command kDelCard{0x2B, Via::Write};
constexpr Command kDelAllCards{0x2E, Via::Write};
}  // namespace cmd

// The fixed memory places the exports read.
constexpr MemoryPlace kVersionPlace{1, 0x0000, 3};  // model code, major, minor
constexpr MemoryPlace kReadCardPlace{1, 0x002D, 4};
constexpr int32_t kReadCardCapacity = 40;

constexpr int32_t kReadCountLimit = 64, kWriteCountLimit = 32;  // above: the count travels as 0

uint8_t count_byte(int32_t count, int32_t limit) { return count <= limit ? core::low8(count) : uint8_t{0}; }

// The caller's card bytes, checked: Limit above `limit`, DataTooLong when missing.
Status card_of(const uint8_t* card, int32_t length, int32_t limit, size_t& size) {
  if (length > limit) return Status::Limit;
  size = length < 1 ? 0 : static_cast<size_t>(length);
  return core::data_present(card, length) ? Status::Ok : Status::DataTooLong;
}

}  // namespace

Status read_kac67_memory(uint32_t address, const MemoryPlace& place, int32_t capacity, ReplyBuffer<>& reply,
                         uint32_t channel, uint32_t timeout_ms, std::span<const uint8_t>& bytes) {
  uint8_t request[4] = {place.area, count_byte(place.count, kReadCountLimit)};
  core::put_le16(request + 2, place.address);
  const Status s =
      kac::run(cmd::kReadMemory.via, address, cmd::kReadMemory.code, request, reply, capacity, channel, timeout_ms);
  if (!core::ok(s)) return s;
  const auto data = reply.data();  // the answered count, then the bytes
  if (data.empty()) return Status::NoData;
  if (data[0] != place.count) return Status::NoRecords;
  if (data.size() < 1 + static_cast<size_t>(place.count)) return Status::NoData;
  bytes = data.subspan(1, static_cast<size_t>(place.count));
  return Status::Ok;
}

}  // namespace qelta::variants

using namespace qelta;
using core::channel_arg;
using core::code;
using core::low8;
using core::unsigned_arg;
namespace cmd = variants::cmd;

extern "C" {

QELTA_API int32_t QELTA_CALL kac67GetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                              uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  return code(
      kac::get_clock(cmd::kGetClock, unsigned_arg(address), date_text, time_text, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67SetDateTime(int32_t address, const char* date_text, const char* time_text,
                                              int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  return code(
      kac::set_clock(cmd::kSetClock, unsigned_arg(address), date_text, time_text, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67Polling(int32_t address, int32_t command, Kac67PollRecord* records,
                                          int32_t* record_count, int32_t channel, uint32_t timeout_ms, int32_t) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  if (!core::outputs_present(records, record_count)) return QELTA_ERR_MISSING_OUTPUT;
  try {
    kac::ReplyBuffer<> reply;
    const int32_t polled = variants::poll(address, command, channel, timeout_ms, reply);
    if (polled != QELTA_OK) return polled;
    *record_count = static_cast<int32_t>(
        variants::decode_kac67_poll(reply.bytes, static_cast<size_t>(reply.length), low8(address), records));
    return QELTA_OK;
  } catch (...) {
    return QELTA_ERR_DECODE_FAULT;
  }
}

QELTA_API int32_t QELTA_CALL kac67GetEEData(int32_t address, uint8_t* data, int32_t* length, int32_t area,
                                            int32_t memory_address, int32_t count, int32_t channel,
                                            uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  if (!core::outputs_present(data, length)) return QELTA_ERR_MISSING_OUTPUT;
  constexpr int32_t kLargestCapacity = kac::kReplyCapacity;
  const int32_t capacity = *length < 1 || *length > kLargestCapacity ? 0 : *length;
  kac::ReplyBuffer<> reply;
  std::span<const uint8_t> bytes;
  const core::Status s =
      variants::read_kac67_memory(unsigned_arg(address), {low8(area), core::low16(memory_address), count}, capacity,
                                  reply, channel_arg(channel), timeout_ms, bytes);
  if (!core::ok(s)) return code(s);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *length = static_cast<int32_t>(bytes.size());
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kac67SetEEData(int32_t address, const uint8_t* data, int32_t area, int32_t memory_address,
                                            int32_t count, int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  constexpr size_t kHeader = 4;  // area, count, address low and high byte
  if (count < 0 || !core::data_present(data, count)) return QELTA_ERR_DATA_TOO_LONG;
  const auto n = static_cast<size_t>(count);
  if (kHeader + n > kac::kWriteDataLimit) return QELTA_ERR_DATA_TOO_LONG;
  uint8_t request[kac::kWriteDataLimit] = {low8(area), variants::count_byte(count, variants::kWriteCountLimit)};
  core::put_le16(request + 2, core::low16(memory_address));
  if (n > 0) std::memcpy(request + kHeader, data, n);
  return code(kac::run_for_status(cmd::kWriteMemory, unsigned_arg(address), {request, kHeader + n},
                                  channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67GetVersion(int32_t address, char* text, int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  if (!core::outputs_present(text)) return QELTA_ERR_MISSING_OUTPUT;
  kac::ReplyBuffer<> reply;
  std::span<const uint8_t> bytes;
  core::Status s = variants::read_kac67_memory(unsigned_arg(address), variants::kVersionPlace, 0, reply,
                                               channel_arg(channel), timeout_ms, bytes);
  if (!core::ok(s)) return code(s);
  char version[variants::kKac67VersionTextSize];
  s = variants::kac67_version_text(bytes[0], bytes[1], bytes[2], version);
  if (!core::ok(s)) return code(s);
  std::memcpy(text, version, std::strlen(version) + 1);
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kac67AddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, int32_t, int32_t, int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  if (!core::data_present(pin, pin_length)) return QELTA_ERR_DATA_TOO_LONG;
  size_t n = 0;
  if (const core::Status s = variants::card_of(card, card_length, variants::kKac67CardLimit, n); !core::ok(s))
    return code(s);
  uint8_t record[variants::kKac67CardRecordSize];
  variants::build_kac67_card_record(card, n, pin, pin_length, record);
  return code(kac::run_for_status(cmd::kAddCard, unsigned_arg(address), record, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67DelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                          uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  size_t n = 0;
  if (const core::Status s = variants::card_of(card, card_length, variants::kKac67CardLimit, n); !core::ok(s))
    return code(s);
  uint8_t key[variants::kKac67CardKeySize];
  variants::build_kac67_card_key(card, n, key);
  return code(kac::run_for_status(cmd::kDelCard, unsigned_arg(address), key, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67DelAllCard(int32_t address, int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  const uint8_t data[] = {0x00};
  return code(kac::run_for_status(cmd::kDelAllCards, unsigned_arg(address), data, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67GetReadCardParameter(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3,
                                                       int32_t* p4, int32_t* p5, int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  if (!core::outputs_present(p1, p2, p3, p4, p5)) return QELTA_ERR_MISSING_OUTPUT;
  kac::ReplyBuffer<> reply;
  std::span<const uint8_t> b;
  const core::Status s =
      variants::read_kac67_memory(unsigned_arg(address), variants::kReadCardPlace, variants::kReadCardCapacity, reply,
                                  channel_arg(channel), timeout_ms, b);
  if (!core::ok(s)) return code(s);
  *p1 = b[0];
  *p2 = b[3];
  *p3 = b[1] >> 4;
  *p4 = b[1] & 0x0F;
  *p5 = b[2];
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kac67SetDoorRelayMode(int address, unsigned char first, unsigned char second,
                                                   void* channel, unsigned int timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  const uint8_t data[] = {first, second};
  return code(
      kac::run_for_status(cmd::kSetDoorRelayMode, unsigned_arg(address), data, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kac67RelayAction(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                              uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  const uint8_t v = low8(value);
  const uint8_t pair[] = {0x00, v};
  switch (low8(kind)) {
    case 0:
      return code(kac::run_for_status(cmd::kRelayPair, unsigned_arg(address), pair, channel_arg(channel), timeout_ms));
    case 1:
      return code(
          kac::run_for_status(cmd::kRelayValue, unsigned_arg(address), {&v, 1}, channel_arg(channel), timeout_ms));
    case 2:
      return code(
          kac::run_for_status(cmd::kRelayOther, unsigned_arg(address), {&v, 1}, channel_arg(channel), timeout_ms));
    default:
      return QELTA_ERR_STATUS_3;  // no relay action of this kind; nothing sent
  }
}

QELTA_API int32_t QELTA_CALL kac67GetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC67);
  if (!core::outputs_present(value)) return QELTA_ERR_MISSING_OUTPUT;
  kac::ReplyBuffer<> reply;
  const core::Status s =
      kac::read_fields(cmd::kGetSensor, unsigned_arg(address), reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return code(s);
  *value = core::get_le16(reply.data().data());
  return QELTA_OK;
}

}  // extern "C"
