// The unit's user list: the record composer and the seven user commands. Every record is
// composed in a zeroed 128-byte work area; one that would not fit is refused before sending.
#include <cstring>
#include <string_view>

#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "zwl/commands.h"
#include "zwl/record.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::code;
using core::Status;

// The largest value the single count byte can carry; a count of 256 would no longer fit in it.
constexpr int32_t kMultiLimit = 255;  // the 1-byte count of the multi insert

// Callers pass an array that is indexed by this size: element 1 starts at byte 228, element 2 at
// byte 456. A change in field order, type or packing that alters the size would make every element
// after the first be read from the wrong place, so it stops the build.
static_assert(sizeof(QeltaZwlUser) == 228, "the user element is 228 bytes");

// A null text counts as empty, because a string_view must not be built from a null pointer. The
// view points into the caller's text and copies nothing, so it is valid only as long as that text
// is.
std::string_view text(const char* t) { return t == nullptr ? std::string_view{} : std::string_view{t}; }

// A text in a fixed slot ends at its terminator or at the end of the slot.
template <size_t N>
std::string_view slot_text(const char (&slot)[N]) {
  // The scan stops at N, so a slot filled to its last character needs no terminator: an 8-byte
  // slot holding 20250131 and no zero gives all 8 characters, and the next field is not read.
  return {slot, strnlen(slot, N)};
}

// Gathers the flat argument list of the exports into the one structure that compose_record takes.
// The texts and the tail stay in the caller's memory, so the result is meant to be used up within
// the same call.
zwl::RecordFields fields_from_arguments(int32_t head, int32_t id_format, int32_t id_length, const char* id_text,
                                        int32_t digit_width, const char* digit_text, int32_t option_width,
                                        int32_t option_type, int32_t option_byte, const char* option_text,
                                        int32_t date_switch, const char* first_date, const char* second_date,
                                        int32_t byte_x, int32_t byte_y_low, int32_t byte_y_high, int32_t tail_length,
                                        const uint8_t* tail) {
  // The values are matched to the members by position alone. Many neighbours share a type, so a
  // swapped pair would still compile; keep this order equal to that of RecordFields. The two casts
  // are needed because braces refuse a narrowing conversion; a head of -1 becomes 0xFFFFFFFF.
  return {static_cast<uint32_t>(head),
          id_format,
          id_length,
          text(id_text),
          digit_width,
          text(digit_text),
          option_width,
          option_type,
          static_cast<uint32_t>(option_byte),
          text(option_text),
          date_switch,
          text(first_date),
          text(second_date),
          byte_x,
          byte_y_low,
          byte_y_high,
          tail_length,
          tail};
}

// An element's tail is read from its own 64-byte slot only.
Status fields_from_element(const QeltaZwlUser& e, zwl::RecordFields& f) {
  // The cast keeps the comparison signed. Without it a negative length would turn into a huge
  // unsigned number and be refused here; as written it passes on to compose_record unchanged. On a
  // refusal `f` is left as it was.
  if (e.tail_length > static_cast<int32_t>(sizeof e.tail)) return Status::Limit;
  // Positional as well, in the order of RecordFields. The views and the tail pointer refer to the
  // element itself, which must outlive `f`.
  f = {static_cast<uint32_t>(e.head),
       e.id_format,
       e.id_length,
       slot_text(e.id_text),
       e.digit_width,
       slot_text(e.digit_text),
       e.option_width,
       e.option_type,
       static_cast<uint32_t>(e.option_byte),
       slot_text(e.option_text),
       e.date_switch,
       slot_text(e.first_date),
       slot_text(e.second_date),
       e.byte_x,
       e.byte_y_low,
       e.byte_y_high,
       e.tail_length,
       e.tail};
  return Status::Ok;
}

// Composes first and sends second, so a record that cannot be composed returns its error without
// any traffic on the channel and with error_value untouched.
int32_t send_record(int32_t channel, const zwl::Command& command, const zwl::RecordFields& f, uint32_t* error_value,
                    uint32_t timeout_ms) {
  // The zeros matter: compose_record skips filler bytes instead of writing them, so whatever
  // stands here goes to the unit.
  uint8_t record[zwl::kRecordSize] = {};
  int32_t length = 0;
  const Status composed = zwl::compose_record(f, record, length);
  if (!ok(composed)) return code(composed);
  // Only the composed bytes are sent, not the whole 128-byte area.
  return code(zwl::run(channel_arg(channel), command, {record, static_cast<size_t>(length)}, error_value, timeout_ms));
}

// Both bulk inserts: the count (4 bytes little-endian, or 1), then one record per element,
// composed in a request frame of 65600 data bytes (a longer request is refused with 1012, one of
// more than 65540 data bytes with 1009).
int32_t send_records(int32_t channel, const zwl::Command& command, int32_t count, int32_t count_bytes,
                     const QeltaZwlUser* elements, uint32_t* error_value, uint32_t timeout_ms) {
  if (!core::data_present(elements, count)) return QELTA_ERR_DATA_TOO_LONG;
  // This size is beyond the frame's inline area, so the memory comes from the heap and may not be
  // had; usable() must be asked before data() is written to. The heap area is not zeroed, so only
  // bytes written below may be sent.
  zwl::RequestFrame frame(zwl::kRequestBufferSize);
  if (!frame.usable()) return QELTA_ERR_LIMIT;
  uint8_t* request = frame.data();
  // A count of 300 goes out as 2C 01 00 00. Any width other than 4 writes a single byte, while
  // `size` below starts at count_bytes, so callers must pass 4 or 1 only.
  if (count_bytes == 4)
    core::put_le32(request, core::unsigned_arg(count));
  else
    request[0] = core::low8(count);
  int32_t size = count_bytes;
  for (int32_t i = 0; i < count; ++i) {
    zwl::RecordFields f;
    Status s = fields_from_element(elements[i], f);
    // A fresh zeroed area for each element: filler bytes would otherwise carry over bytes of the
    // record before it, or stale heap bytes if composed directly in the frame.
    uint8_t record[zwl::kRecordSize] = {};
    int32_t length = 0;
    if (ok(s)) s = zwl::compose_record(f, record, length);
    // One bad element refuses the whole list. Nothing has been sent by then, so the unit never
    // gets the elements before it on their own.
    if (!ok(s)) return code(s);
    // Tested before the copy, since this is what keeps it inside the frame. With a 4-byte count
    // and full 128-byte records, 512 elements make 4 + 512 * 128 = 65540 bytes and fit; the 513th
    // would make 65668 and is refused.
    if (size + length > zwl::kRequestBufferSize) return QELTA_ERR_LIMIT;
    std::memcpy(request + size, record, static_cast<size_t>(length));
    size += length;
  }
  // The records already lie behind the frame's header space, so they are sent from there without a
  // second copy of the list.
  return code(zwl::run(channel_arg(channel), command, frame, size, error_value, timeout_ms));
}

}  // namespace

extern "C" {

// Composes a record for the caller without using a channel. `record` must have room for 128 bytes.
// It is not zeroed here, so filler bytes keep what the caller had in it; zero it first to get the
// same bytes that the insert and update commands send. record_length is written only on success.
QELTA_API int32_t QELTA_CALL ksConstructRecord(int32_t head, int32_t id_format, int32_t id_length, const char* id_text,
                                               int32_t digit_width, const char* digit_text, int32_t option_width,
                                               int32_t option_type, int32_t option_byte, const char* option_text,
                                               int32_t date_switch, const char* first_date, const char* second_date,
                                               int32_t byte_x, int32_t byte_y_low, int32_t byte_y_high,
                                               int32_t tail_length, const uint8_t* tail, uint8_t* record,
                                               int32_t* record_length) {
  if (!core::outputs_present(record, record_length)) return QELTA_ERR_MISSING_OUTPUT;
  const auto f = fields_from_arguments(head, id_format, id_length, id_text, digit_width, digit_text, option_width,
                                       option_type, option_byte, option_text, date_switch, first_date, second_date,
                                       byte_x, byte_y_low, byte_y_high, tail_length, tail);
  int32_t length = 0;
  const Status s = zwl::compose_record(f, record, length);
  if (ok(s)) *record_length = length;
  return code(s);
}

// Takes the same fields as ksConstructRecord, but composes them in a zeroed area of its own and
// sends them at once.
QELTA_API int32_t QELTA_CALL ksInsertUserRecord(int32_t channel, int32_t head, int32_t id_format, int32_t id_length,
                                                const char* id_text, int32_t digit_width, const char* digit_text,
                                                int32_t option_width, int32_t option_type, int32_t option_byte,
                                                const char* option_text, int32_t date_switch, const char* first_date,
                                                const char* second_date, int32_t byte_x, int32_t byte_y_low,
                                                int32_t byte_y_high, int32_t tail_length, const uint8_t* tail,
                                                uint32_t* error_value, uint32_t timeout_ms) {
  return send_record(channel, zwl::cmd::kInsertUser,
                     fields_from_arguments(head, id_format, id_length, id_text, digit_width, digit_text, option_width,
                                           option_type, option_byte, option_text, date_switch, first_date, second_date,
                                           byte_x, byte_y_low, byte_y_high, tail_length, tail),
                     error_value, timeout_ms);
}

// Sends the same complete record as the insert; only the command differs.
QELTA_API int32_t QELTA_CALL ksUpdateUserRecord(int32_t channel, int32_t head, int32_t id_format, int32_t id_length,
                                                const char* id_text, int32_t digit_width, const char* digit_text,
                                                int32_t option_width, int32_t option_type, int32_t option_byte,
                                                const char* option_text, int32_t date_switch, const char* first_date,
                                                const char* second_date, int32_t byte_x, int32_t byte_y_low,
                                                int32_t byte_y_high, int32_t tail_length, const uint8_t* tail,
                                                uint32_t* error_value, uint32_t timeout_ms) {
  return send_record(channel, zwl::cmd::kUpdateUser,
                     fields_from_arguments(head, id_format, id_length, id_text, digit_width, digit_text, option_width,
                                           option_type, option_byte, option_text, date_switch, first_date, second_date,
                                           byte_x, byte_y_low, byte_y_high, tail_length, tail),
                     error_value, timeout_ms);
}

// The user is named by ID alone. With format 1 a length of 5 sends 3 bytes; with any other format
// it sends 5, so the text "AB" is followed by three zeros. Unlike in a record, a length below 2
// does not fall back to the text's own length: 0 sends no ID bytes at all.
QELTA_API int32_t QELTA_CALL ksDeleteUserRecord(int32_t channel, int32_t id_format, int32_t id_length,
                                                const char* id_text, uint32_t* error_value, uint32_t timeout_ms) {
  // compose_user_id requires a zeroed area.
  uint8_t id[zwl::kRecordSize] = {};
  int32_t size = 0;
  const Status s = zwl::compose_user_id(id_format, id_length, text(id_text), id, size);
  if (!ok(s)) return code(s);
  return code(
      zwl::run(channel_arg(channel), zwl::cmd::kDeleteUser, {id, static_cast<size_t>(size)}, error_value, timeout_ms));
}

// Composes the ID exactly as the removal does, then uses run_data instead of run because the reply
// carries data for the caller. An ID that does not fit is reported before `out` and out_length are
// passed on.
QELTA_API int32_t QELTA_CALL ksQueryUserRecord(int32_t channel, int32_t id_format, int32_t id_length,
                                               const char* id_text, uint8_t* out, int32_t* out_length,
                                               uint32_t* error_value, uint32_t timeout_ms) {
  uint8_t id[zwl::kRecordSize] = {};
  int32_t size = 0;
  Status s = zwl::compose_user_id(id_format, id_length, text(id_text), id, size);
  if (!ok(s)) return code(s);
  return code(zwl::run_data(channel_arg(channel), zwl::cmd::kQueryUser, {id, static_cast<size_t>(size)}, out,
                            out_length, error_value, timeout_ms));
}

// The count has no limit of its own here; the size of the request frame bounds the list.
QELTA_API int32_t QELTA_CALL ksInsertAllUserRecord(int32_t channel, int32_t count, const QeltaZwlUser* elements,
                                                   uint32_t* error_value, uint32_t timeout_ms) {
  return send_records(channel, zwl::cmd::kInsertAllUsers, count, 4, elements, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksInsertMultiUserRecord(int32_t channel, int32_t count, const QeltaZwlUser* elements,
                                                     uint32_t* error_value, uint32_t timeout_ms) {
  // Must come before the count is cut down to one byte. It also precedes the check of `elements`,
  // so too large a count is reported as a limit error whatever the pointer is.
  if (count > kMultiLimit) return QELTA_ERR_LIMIT;
  return send_records(channel, zwl::cmd::kInsertMultiUsers, count, 1, elements, error_value, timeout_ms);
}

QELTA_API int32_t QELTA_CALL ksDeleteAllUserRecord(int32_t channel, uint32_t* error_value, uint32_t timeout_ms) {
  // The command goes out without data: no ID and no count narrows it down.
  return code(zwl::run(channel_arg(channel), zwl::cmd::kDeleteAllUsers, {}, error_value, timeout_ms));
}

}  // extern "C"
