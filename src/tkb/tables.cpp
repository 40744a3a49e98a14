// Tables and user records: ksTKBSet commands with the table code, card field or user records
// as their data.
#include <cstring>
#include <string_view>
#include <vector>

#include "core/c_args.h"
#include "qelta.h"
#include "tkb/commands.h"
#include "tkb/fields.h"

namespace {

using namespace qelta::tkb;
using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::data_present;
using qelta::core::low8;
using qelta::core::outputs_present;
using qelta::core::Status;
using qelta::core::unsigned_arg;

constexpr int32_t kMatrixWriteLargest = 302;
constexpr int32_t kMostUsers = 255;
// Table read and write requests both begin with these 4 bytes; only the low byte of the length
// fits, so 300 goes out as 2C.
constexpr int32_t kTableHeader = 4;  // table code, length, 00
constexpr int32_t kExtraArea = sizeof(QeltaTkbUser::extra);

// A null text counts as empty, since building a string_view from a null pointer is undefined
// behaviour.
std::string_view text_of(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// Delete and query send the card field, composed in a zeroed work area.
int32_t card_key(int32_t format, int32_t field_length, const char* card, uint8_t (&area)[kRecordArea]) {
  const std::string_view text = text_of(card);
  // The size is tested before anything is written, as write_card_field takes no capacity and would
  // run past the 128-byte area.
  if (card_field_size(text, format, field_length) > kRecordArea) return -1;
  return write_card_field(text, format, field_length, area);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksTKBReadTable(int32_t channel, int32_t address, int32_t table_id, uint8_t* output,
                                            int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  // Must come first: *length is read below, both as the count asked for and as the limit test's
  // input, before it is passed on to run.
  if (!outputs_present(output, length)) return code(Status::MissingOutput);
  const TableSpec table = table_spec(table_id);
  if (*length > table.largest) return code(Status::Limit);
  const uint8_t request[kTableHeader] = {table.code[0], table.code[1], low8(*length), 0x00};
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kReadTable, request, kTableHeader, error_value,
                  timeout_ms, output, length));
}

// The caller composes the whole request here, so no table id is looked up and no length limit is
// applied before run.
QELTA_API int32_t QELTA_CALL ksTKBMatrixReadTable(int32_t channel, int32_t address, const uint8_t* request,
                                                  int32_t request_length, uint8_t* output, int32_t* length,
                                                  int32_t* error_value, uint32_t timeout_ms) {
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kMatrixReadTable, request, request_length,
                  error_value, timeout_ms, output, length));
}

QELTA_API int32_t QELTA_CALL ksTKBWriteTable(int32_t channel, int32_t address, int32_t table_id, const uint8_t* data,
                                             int32_t length, int32_t* error_value, uint32_t timeout_ms) {
  const TableSpec table = table_spec(table_id);
  if (length > table.largest) return code(Status::Limit);
  // The size limit is tested first, so an oversized table reports Limit even when its data is
  // missing; missing data reports DataTooLong.
  if (!data_present(data, length)) return code(Status::DataTooLong);
  // The work area has the request's size: a table of 19200 bytes is not for a host's stack.
  const int32_t n = length > 0 ? length : 0;
  std::vector<uint8_t> request = {table.code[0], table.code[1], low8(length), 0x00};
  if (n > 0) request.insert(request.end(), data, data + n);
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kWriteTable, request.data(), kTableHeader + n,
                  error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBMatrixWriteTable(int32_t channel, int32_t address, const uint8_t* data,
                                                   int32_t length, int32_t* error_value, uint32_t timeout_ms) {
  // The only test made here: 302 bytes pass, 303 give Limit. The data goes out without a table
  // header.
  if (length > kMatrixWriteLargest) return code(Status::Limit);
  return code(
      run(channel_arg(channel), unsigned_arg(address), cmd::kMatrixWriteTable, data, length, error_value, timeout_ms));
}

// Composes a record in the host's buffer without any exchange. The tests have a fixed order, size,
// extra bytes, then output pointers, so a call with several faults reports the first of these.
QELTA_API int32_t QELTA_CALL ksTKBConstructRecord(int32_t leading_byte, int32_t card_format, int32_t card_length,
                                                  const char* card, int32_t second_size, const char* second,
                                                  int32_t third_size, int32_t third_kind, int32_t kind1_byte,
                                                  const char* kind2_text, int32_t date_flag, const char* start_date,
                                                  const char* end_date, int32_t option_byte, int32_t option_low,
                                                  int32_t option_high, int32_t extra_length, const uint8_t* extra,
                                                  uint8_t* output, int32_t* record_length) {
  const UserInput user{
      leading_byte,      card_format, card_length, text_of(card),       second_size,  text_of(second),
      third_size,        third_kind,  kind1_byte,  text_of(kind2_text), date_flag,    text_of(start_date),
      text_of(end_date), option_byte, option_low,  option_high,         extra_length, extra};
  if (user_record_size(user) > kRecordArea) return code(Status::Limit);
  if (!data_present(extra, extra_length)) return code(Status::DataTooLong);
  if (!outputs_present(output, record_length)) return code(Status::MissingOutput);
  // The capacity is the fixed 128, not a size given by the host, so output must have room for the
  // whole record. It is not cleared first: bytes a field covers but does not write keep what the
  // host had there, unlike in ksTKBInsertMultiUserRecord.
  const int32_t n = build_user_record(user, output, kRecordArea);
  if (n < 0) return code(Status::Limit);
  *record_length = n;
  return QELTA_OK;
}

// Sends one count byte followed by the records back to back, each at its own length: records of 20
// and 24 bytes make a request of 1 + 20 + 24 = 45 bytes. Nothing is sent until all records are
// built, so one description over a limit stops the whole call.
QELTA_API int32_t QELTA_CALL ksTKBInsertMultiUserRecord(int32_t channel, int32_t address, int32_t user_count,
                                                        const QeltaTkbUser* users, int32_t* error_value,
                                                        uint32_t timeout_ms) {
  // The count travels in one byte, so 255 is the most it can hold.
  if (user_count > kMostUsers) return code(Status::Limit);
  if (!data_present(users, user_count)) return code(Status::DataTooLong);
  const int32_t count = user_count > 0 ? user_count : 0;
  // The records are gathered in a work area of the request's size (up to 255 x 128 bytes).
  std::vector<uint8_t> request = {low8(count)};
  request.reserve(1 + static_cast<size_t>(count) * kRecordArea);
  for (int32_t i = 0; i < count; ++i) {
    // The extra bytes lie in a fixed array inside the description; a larger length would reach
    // past its end.
    if (users[i].extra_length > kExtraArea) return code(Status::Limit);
    // Zeroed anew for each user, so unwritten field bytes go out as 00 and nothing of the previous
    // record shows through.
    uint8_t area[kRecordArea] = {};
    const int32_t n = build_user_record(user_from_description(users[i]), area, kRecordArea);
    if (n < 0) return code(Status::Limit);
    request.insert(request.end(), area, area + n);
  }
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kInsertUsers, request.data(),
                  static_cast<int32_t>(request.size()), error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBDeleteUserRecord(int32_t channel, int32_t address, int32_t card_format,
                                                   int32_t card_length, const char* card, int32_t* error_value,
                                                   uint32_t timeout_ms) {
  // The zeroes fill out a plain field: card "1234" with field length 8 sends 31 32 33 34 00 00 00
  // 00.
  uint8_t key[kRecordArea] = {};
  const int32_t n = card_key(card_format, card_length, card, key);
  if (n < 0) return code(Status::Limit);
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kDeleteUser, key, n, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBDeleteAllUserRecord(int32_t channel, int32_t address, int32_t* error_value,
                                                      uint32_t timeout_ms) {
  return code(
      run(channel_arg(channel), unsigned_arg(address), cmd::kDeleteAllUsers, nullptr, 0, error_value, timeout_ms));
}

QELTA_API int32_t QELTA_CALL ksTKBQueryUserRecord(int32_t channel, int32_t address, int32_t card_format,
                                                  int32_t card_length, const char* card, uint8_t* output,
                                                  int32_t* length, int32_t* error_value, uint32_t timeout_ms) {
  // Composed exactly as for a delete, so the same card arguments give the same key bytes in both
  // commands.
  uint8_t key[kRecordArea] = {};
  const int32_t n = card_key(card_format, card_length, card, key);
  if (n < 0) return code(Status::Limit);
  return code(run(channel_arg(channel), unsigned_arg(address), cmd::kQueryUser, key, n, error_value, timeout_ms, output,
                  length));
}

}  // extern "C"
