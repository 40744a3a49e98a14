// Raw access to the unit's ten memory tables, which lie back to back in one 16-bit address
// space. A transfer counts bytes from the start of a table.
#include <algorithm>
#include <array>
#include <cstring>

#include "qelta.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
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
constexpr uint16_t kWriteTable = 0x0209, kReadTable = 0x020A;
constexpr int32_t kBadNumberCountLimit = 240;
constexpr int32_t kTableBufferSize = 20480;  // the largest table and the header fit
constexpr int32_t kWriteReplyCapacity = 27;
constexpr int32_t kAddressSize = 4;

// The table checks, in their order: a bad table number is 1013, or 1012 with a count above 240;
// a count outside 0..size is 1012.
Status check(int32_t table, int32_t count) {
  if (table < 1 || table > static_cast<int32_t>(kTables.size()))
    return count > kBadNumberCountLimit ? Status::Limit : Status::Range;
  if (count < 0 || count > kTables[static_cast<size_t>(table - 1)].size) return Status::Limit;
  return Status::Ok;
}

void put_address(int32_t table, int32_t count, uint8_t* out) {
  const uint16_t start = kTables[static_cast<size_t>(table - 1)].start;
  out[0] = static_cast<uint8_t>(start);
  out[1] = static_cast<uint8_t>(start >> 8);
  out[2] = static_cast<uint8_t>(count);
  out[3] = static_cast<uint8_t>(count >> 8);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksZWLReadTable(int32_t channel, int32_t table, uint8_t* out,
                                            int32_t* count, uint32_t* error_value,
                                            uint32_t timeout_ms) {
  const int32_t wanted = *count;
  const Status checked = check(table, wanted);
  if (!ok(checked)) return code(checked);
  uint8_t request[kAddressSize];
  put_address(table, wanted, request);
  uint8_t reply[kTableBufferSize] = {};
  int32_t reply_length = kTableBufferSize - 1;
  const Status s = zwl::transact(static_cast<uint32_t>(channel), kReadTable, request, kAddressSize,
                                 reply, reply_length, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  const int32_t stored = std::min(reply_length - zwl::kHeaderSize, wanted);
  std::memcpy(out, reply + zwl::kHeaderSize, static_cast<size_t>(stored));
  *count = stored;
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksZWLWriteTable(int32_t channel, int32_t table, const uint8_t* data,
                                             int32_t count, uint32_t* error_value,
                                             uint32_t timeout_ms) {
  const Status checked = check(table, count);
  if (!ok(checked)) return code(checked);
  uint8_t request[kTableBufferSize] = {};
  put_address(table, count, request);
  if (count > 0) std::memcpy(request + kAddressSize, data, static_cast<size_t>(count));
  return code(zwl::command_status(static_cast<uint32_t>(channel), kWriteTable, request,
                                  kAddressSize + count, kWriteReplyCapacity, error_value,
                                  timeout_ms));
}

}  // extern "C"
