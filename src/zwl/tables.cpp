// Raw access to the unit's ten memory tables, which lie back to back in one 16-bit address
// space. A transfer counts bytes from the start of a table.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/c_args.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "zwl/commands.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::code;
using core::Status;

struct Table {
  uint16_t start;
  int32_t size;
};
constexpr std::array<Table, 10> kTables{{{0x0000, 3841},
                                         {0x0F01, 19200},
                                         {0x5A01, 1778},
                                         {0x60F3, 8192},
                                         {0x80F3, 480},
                                         {0x82D3, 240},
                                         {0x83C3, 180},
                                         {0x8477, 6272},
                                         {0x9CF7, 3315},
                                         {0xA9EA, 3072}}};
constexpr int32_t kBadNumberCountLimit = 240;
constexpr int32_t kAddressSize = 4;
static_assert(zwl::cmd::kReadTable.reply_capacity >= zwl::kHeaderSize + 19200);

// The table checks, in their order: a bad table number is 1013, or 1012 with a count above 240;
// a count outside 0..size is 1012.
Status check(int32_t table, int32_t count) {
  if (table < 1 || table > static_cast<int32_t>(kTables.size()))
    return count > kBadNumberCountLimit ? Status::Limit : Status::Range;
  if (count < 0 || count > kTables[static_cast<size_t>(table - 1)].size) return Status::Limit;
  return Status::Ok;
}

// Start address, then count, each 16 bits little-endian.
void put_address(int32_t table, int32_t count, uint8_t* out) {
  core::put_le16(out, kTables[static_cast<size_t>(table - 1)].start);
  core::put_le16(out + 2, core::unsigned_arg(count));
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksZWLReadTable(int32_t channel, int32_t table, uint8_t* out, int32_t* count,
                                            uint32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(count) || (out == nullptr && *count > 0)) return QELTA_ERR_MISSING_OUTPUT;
  const int32_t wanted = *count;
  const Status checked = check(table, wanted);
  if (!ok(checked)) return code(checked);
  uint8_t request[kAddressSize];
  put_address(table, wanted, request);
  uint8_t reply[zwl::cmd::kReadTable.reply_capacity + 1] = {};
  int32_t reply_length = zwl::cmd::kReadTable.reply_capacity;
  const Status s = zwl::transact(channel_arg(channel), zwl::cmd::kReadTable.code, request, kAddressSize, reply,
                                 reply_length, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  const int32_t stored = std::min(reply_length - zwl::kHeaderSize, wanted);
  std::memcpy(out, reply + zwl::kHeaderSize, static_cast<size_t>(stored));
  *count = stored;
  return QELTA_OK;
}

// The request (address, count, data) is composed in a frame sized to it.
QELTA_API int32_t QELTA_CALL ksZWLWriteTable(int32_t channel, int32_t table, const uint8_t* data, int32_t count,
                                             uint32_t* error_value, uint32_t timeout_ms) {
  const Status checked = check(table, count);
  if (!ok(checked)) return code(checked);
  if (!core::data_present(data, count)) return QELTA_ERR_DATA_TOO_LONG;
  zwl::RequestFrame request(static_cast<size_t>(kAddressSize + count));
  if (!request.usable()) return QELTA_ERR_LIMIT;
  put_address(table, count, request.data());
  if (count > 0) std::memcpy(request.data() + kAddressSize, data, static_cast<size_t>(count));
  return code(
      zwl::run(channel_arg(channel), zwl::cmd::kWriteTable, request, kAddressSize + count, error_value, timeout_ms));
}

}  // extern "C"
