// The transactions of the TKB frame as rows over the one core exchange: how the reply is
// collected (an ExchangePolicy) and how it is judged once collected (a ReplyCheck). The TKB and QV
// transactions are tables of these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/exchange.h"
#include "core/status.h"
#include "tkb_frame/frame.h"

namespace qelta::tkb_frame {

// Completion tests: what the frame in reply[0..count) still misses. The CRC closing is the
// completion of the commands, polls and restarts; the end byte that of the two-read collection.
constexpr core::MissingBytes missing_until_crc = core::until_closed<crc_closes>;
size_t missing_until_end_byte(const uint8_t* reply, size_t count, size_t capacity);

// The collection of the typed polling command and of every QV command: 200 ms after the write
// one read into the whole capacity and, when that does not end with 0x03, one more read after
// 300 ms into the rest. A failed second read fails the exchange (its bytes do not count).
constexpr core::ExchangePolicy kTwoReads{.write_pause_ms = 200,
                                         .rereads = 1,
                                         .reread_pause_ms = 300,
                                         .reread_failure = core::RereadFailure::FailsExchange,
                                         .missing = missing_until_end_byte};

// How a collected reply is judged, in this order: a CRC that must close (1006, the length left
// alone), the length stored, the failure of a second read returned, a first byte other than the
// start byte 0x19 (too_short), a status byte 0x00 that succeeds before the length checks, fewer
// than 13 bytes (too_short), no end byte (1005), then the status byte in its column (with the
// error value for 0x01).
struct ReplyCheck {
  bool crc_must_close = true;
  bool zero_status_first = false;
  core::Status too_short = core::Status::ShortReply;
  StatusColumn column = StatusColumn::Set;
};

struct TransactionRow {
  core::ExchangePolicy policy;
  ReplyCheck check;
};

// One transaction of `request` (an empty request sends nothing and only collects), into `reply`
// (its count, when not null, receives the bytes collected when the check says); `error_value`
// (may be null) the controller's error value.
core::Status transact(uint32_t channel, const TransactionRow& row, std::span<const uint8_t> request,
                      const core::Reply& reply, int32_t* error_value, uint32_t timeout_ms);

// A request's bytes, on the stack when they are few and on the heap when they are many, so
// that a request of 64 KiB of data runs in a host thread with a 64 KiB stack.
class RequestArea {
 public:
  explicit RequestArea(int32_t data_length);
  uint8_t* data() { return large_.empty() ? small_ : large_.data(); }

 private:
  static constexpr int32_t kOnStack = 320;  // a command's request, device items and tables
  uint8_t small_[kOnStack];
  std::vector<uint8_t> large_;
};

}  // namespace qelta::tkb_frame
