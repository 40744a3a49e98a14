// KAC card management: card records (one, or up to 15 in bulk), Z cards, visitor cards kept in
// controller RAM and the stored card count in EEPROM. Every command is one write.
#include <algorithm>
#include <cstring>

#include "core/c_args.h"
#include "kac/commands.h"
#include "kac/records.h"
#include "qelta.h"

namespace qelta::kac {

using core::Status;

namespace {

// Every card command is a write answered with a status; the default capacity serves.
namespace cmd {
// The commands here keep the defaults for capacity and reply_fields, both 0: the reply may take
// 276 bytes, and no minimum of reply data is asked for.
constexpr Command kAddCard{0x05, Via::Write};
constexpr Command kDelCard{0x06, Via::Write};
constexpr Command kAddZCard{0x07, Via::Write};
constexpr Command kDelZCard{0x08, Via::Write};
constexpr Command kAddCards{0x16, Via::Write};
}  // namespace cmd
constexpr uint32_t kCardCountAddress = 0x56;  // 16 bits, high byte first
// Used in place of the caller's timeout when the count is written; kacDelAllCard and
// kacSetCardCount leave their own timeout argument unnamed and unused.
constexpr uint32_t kCardCountTimeoutMs = 1000;
// Longest card length add_card passes on: 40 becomes 32 without an error. ksConstructRecordLOV
// builds its record without this cut.
constexpr int32_t kCardLengthCut = 32;

// Puts the address first and drops the reply, so callers learn only the status. The data span must
// stay valid until the call returns.
Status write(uint32_t address, const Command& command, std::span<const uint8_t> data, uint32_t channel,
             uint32_t timeout_ms) {
  return run_for_status(command, address, data, channel, timeout_ms);
}

// Takes the input by value, so the cut changes this copy alone. std::min limits only the upper
// end: a negative length goes on unchanged to build_card_record.
Status add_card(uint32_t address, CardInput in, uint32_t channel, uint32_t timeout_ms) {
  in.card_length = std::min(in.card_length, kCardLengthCut);
  uint8_t record[kNamedCardRecordSize];
  size_t size = 0;
  // The builder sets size to the bytes it used, and only that part of the record is sent. On a
  // failed build nothing goes to the controller.
  const Status s = build_card_record(in, record, size);
  if (!core::ok(s)) return s;
  return write(address, cmd::kAddCard, {record, size}, channel, timeout_ms);
}

// Keeps the low 16 bits of count: 300 (0x012C) is stored as 01 2C, and 65536 would be stored as 0.
// The value goes high byte first, whereas the memory address in front of it goes low byte first,
// so the two orders must not be swapped.
Status set_card_count(uint32_t address, uint32_t channel, uint32_t count) {
  const uint8_t bytes[] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  return set_memory(Memory::Eeprom, address, kCardCountAddress, bytes, 2, channel, kCardCountTimeoutMs);
}

}  // namespace
}  // namespace qelta::kac

using namespace qelta;

namespace {

using core::channel_arg;
using core::low8;
using core::unsigned_arg;

}  // namespace

extern "C" {

// The braces fill CardInput by position, so their order must follow the order of its fields. A
// length above 32 is cut in add_card.
QELTA_API int32_t QELTA_CALL kacAddCardEX(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, int32_t channel, uint32_t timeout_ms) {
  return core::code(kac::add_card(unsigned_arg(address),
                                  {card, card_length, pin, pin_length, name, name_length, low8(byte14), low8(byte15)},
                                  channel_arg(channel), timeout_ms));
}

// Passes a null name with length 0, so a card without a name takes the same path as a named one.
QELTA_API int32_t QELTA_CALL kacAddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                        int32_t pin_length, int32_t byte14, int32_t byte15, int32_t channel,
                                        uint32_t timeout_ms) {
  return kacAddCardEX(address, card, card_length, pin, pin_length, nullptr, 0, byte14, byte15, channel, timeout_ms);
}

QELTA_API int32_t QELTA_CALL kacDelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                        uint32_t timeout_ms) {
  // Checked before the span is formed, because a span built on a null pointer with a positive
  // length would be read later.
  if (!core::data_present(card, card_length)) return QELTA_ERR_DATA_TOO_LONG;
  // A direct cast would turn -1 into a huge size, so a negative length counts as 0. The card bytes
  // are sent as given, without a record around them and without the cut to 32.
  const size_t n = card_length < 0 ? 0 : static_cast<size_t>(card_length);
  return core::code(kac::write(unsigned_arg(address), kac::cmd::kDelCard, {card, n}, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacAddZCard(int32_t address, const char* card, int32_t card_length, const char* pin,
                                         int32_t pin_length, int32_t byte7, int32_t channel, uint32_t timeout_ms) {
  // This record has a fixed size, so the whole array is sent and no separate length is needed.
  uint8_t record[kac::kZCardRecordSize];
  const core::Status s = kac::build_z_card_record(card, card_length, pin, pin_length, low8(byte7), record);
  if (!core::ok(s)) return core::code(s);
  return core::code(kac::write(unsigned_arg(address), kac::cmd::kAddZCard, record, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacDelZCard(int32_t address, const char* card, int32_t card_length, int32_t channel,
                                         uint32_t timeout_ms) {
  // Deletion sends only the key built from the card text; PIN and byte7 take no part in it.
  uint8_t key[kac::kZCardKeySize];
  const core::Status s = kac::build_z_card_key(card, card_length, key);
  if (!core::ok(s)) return core::code(s);
  return core::code(kac::write(unsigned_arg(address), kac::cmd::kDelZCard, key, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacAddVisitorCard(int32_t address, const char* card, int32_t byte14, int32_t byte15,
                                               const char* first_date, const char* first_time, const char* second_date,
                                               const char* second_time, int32_t byte26, int32_t value, int32_t slot,
                                               int32_t byte29, int32_t channel, uint32_t timeout_ms) {
  // Positional again: the order must match the fields of VisitorInput. The cast keeps the low 16
  // bits of value, so 70000 becomes 4464.
  const kac::VisitorInput in{card,        low8(byte14), low8(byte15),
                             first_date,  first_time,   second_date,
                             second_time, low8(byte26), static_cast<uint16_t>(value),
                             low8(byte29)};
  uint8_t record[kac::kVisitorRecordSize];
  const core::Status s = kac::build_visitor_record(in, record);
  if (!core::ok(s)) return core::code(s);
  // Visitor cards use no card command: the record is written straight to the RAM address derived
  // from the slot, replacing the bytes there. The record is complete before the write starts, so a
  // failed build leaves the slot untouched.
  return core::code(kac::set_memory(kac::Memory::Ram, unsigned_arg(address), kac::visitor_ram_address(slot), record,
                                    kac::kVisitorRecordSize, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacDelVisitorCard(int32_t address, int32_t slot, int32_t channel, uint32_t timeout_ms) {
  // Deleting overwrites the slot with zeros. The size must stay equal to the one kacAddVisitorCard
  // writes, or part of the old record would remain.
  const uint8_t empty[kac::kVisitorRecordSize] = {};
  return core::code(kac::set_memory(kac::Memory::Ram, unsigned_arg(address), kac::visitor_ram_address(slot), empty,
                                    kac::kVisitorRecordSize, channel_arg(channel), timeout_ms));
}

// Sends no delete command for single cards; it only sets the stored count to 0. The visitor slots
// in RAM are not written.
QELTA_API int32_t QELTA_CALL kacDelAllCard(int32_t address, int32_t channel, uint32_t) {
  return core::code(kac::set_card_count(unsigned_arg(address), channel_arg(channel), 0));
}

QELTA_API int32_t QELTA_CALL kacSetCardCount(int32_t address, int32_t channel, int32_t count, uint32_t) {
  return core::code(kac::set_card_count(unsigned_arg(address), channel_arg(channel), unsigned_arg(count)));
}

// The elements come without a byte length, so the caller must supply as many as count calls for.
QELTA_API int32_t QELTA_CALL kacAddMultiCardEX(int32_t address, int32_t count, const uint8_t* elements, int32_t channel,
                                               uint32_t timeout_ms) {
  uint8_t data[kac::kBulkDataLimit];
  size_t size = 0;
  // The data are packed completely before the single write, so a refused element list sends
  // nothing.
  const core::Status s = kac::build_bulk_data(elements, count, data, size);
  if (!core::ok(s)) return core::code(s);
  return core::code(
      kac::write(unsigned_arg(address), kac::cmd::kAddCards, {data, size}, channel_arg(channel), timeout_ms));
}

// Builds the record in the caller's buffer and runs no transaction; the first two arguments are
// ignored. Lengths come before their pointers here, while CardInput takes each pointer first. No
// buffer size is passed in; add_card gives the same builder kNamedCardRecordSize bytes.
QELTA_API int32_t QELTA_CALL ksConstructRecordLOV(int32_t, int32_t, int32_t card_length, const uint8_t* card,
                                                  int32_t pin_length, const char* pin, int32_t name_length,
                                                  const char* name, int32_t byte14, int32_t byte15, uint8_t* record,
                                                  int32_t* record_length) {
  if (!core::outputs_present(record, record_length)) return QELTA_ERR_MISSING_OUTPUT;
  size_t size = 0;
  const core::Status s = kac::build_card_record(
      {card, card_length, pin, pin_length, name, name_length, low8(byte14), low8(byte15)}, record, size);
  // A record that does not fit reports length 0; missing card, PIN or name bytes write nothing.
  if (s != core::Status::DataTooLong) *record_length = static_cast<int32_t>(size);
  return core::code(s);
}

}  // extern "C"
