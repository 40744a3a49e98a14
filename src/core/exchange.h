// The one exchange every family transaction runs: clear the channel, pause, write the request,
// pause, read the reply and re-read until the frame is complete or the budget is spent; then the
// reply judged. What sets one family's exchange apart from another is data: an ExchangePolicy row
// for the collecting and a Judge row for the judging. The family keeps what knows its frame: the
// completion test, the validation and the mapping of the device's status byte.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/c_args.h"
#include "core/function_ref.h"
#include "core/status.h"

namespace qelta::core {

// How many more bytes the frame in reply[0..count) needs to be complete, given `capacity`
// bytes of room: 0 once it is complete (the CRC closes, the end byte arrived, the declared
// length is reached). The reads ask for no more than this, so that a frame sent right behind
// the reply stays in the channel.
using MissingBytes = size_t (*)(const uint8_t* reply, size_t count, size_t capacity);

// The completion of a frame that ends in a CRC: nothing more once `closes` (the family's CRC test
// over reply[0..count)) holds, until then all the room left.
template <auto closes>
size_t until_closed(const uint8_t* reply, size_t count, size_t capacity) {
  return closes(reply, count) ? 0 : capacity - count;
}

// The caller's reply: `bytes` holds capacity + 1 bytes (the read stores a 0 after what came);
// `count` (may be null) receives the number of bytes received when the family's Judge row says.
struct Reply {
  uint8_t* bytes = nullptr;
  size_t capacity = 0;
  int32_t* count = nullptr;
};

// The reply as most exports hand it over: `length` is the capacity on entry (below 1 selects the
// family's default) and receives the count.
inline Reply caller_reply(uint8_t* bytes, int32_t& length, int32_t family_default) {
  return {bytes, capacity_or_default(length, family_default), &length};
}

// What a re-read that fails does to the exchange.
enum class RereadFailure {
  EndsRereads,    // the bytes in hand are judged as they are
  FailsExchange,  // its status is the exchange's result
};

// The time-out of each re-read.
enum class RereadTimeout {
  Same,           // the first read's time-out again
  None,           // 0: only what has already arrived (the rest is on its way)
  RestOfTimeout,  // what is left of the first read's time-out; the re-reads end when it is spent
};

constexpr int kRereadsUntilTimeout = INT_MAX;  // a budget bounded by RereadTimeout::RestOfTimeout

struct ExchangePolicy {
  uint32_t clear_pause_ms = 10;    // after the clear
  uint32_t write_pause_ms = 100;   // between the write and the first read
  int rereads = 5;                 // re-read budget
  uint32_t reread_pause_ms = 100;  // before each re-read
  RereadTimeout reread_timeout = RereadTimeout::Same;
  RereadFailure reread_failure = RereadFailure::EndsRereads;
  bool failed_reread_bytes_count = false;  // a failed re-read's bytes are kept
  bool empty_read_ends = false;            // a read that brings nothing ends the reading
  int32_t read_chunk = 0;                  // most bytes one read asks for (0: what is missing)
  bool raise_short_timeout = true;         // time-outs below 10 ms are raised to 10
  MissingBytes missing = nullptr;
};

// The family's view of the bytes as they arrive: called after the first read (`reread` false)
// and after every re-read with the bytes in hand; returns how many of them are the reply (a
// family may descramble a header in place, drop stray bytes before a frame or cut what follows
// it).
using ReadHook = FunctionRef<size_t(uint8_t* reply, size_t count, bool reread)>;

struct Received {
  Status status = Status::Ok;  // the first read's failure, or a re-read's (FailsExchange)
  size_t count = 0;            // bytes in reply[0..count)
  bool replied = false;        // the first read succeeded
  int64_t deadline_ms = 0;     // when the first read's time-out ends (a family that drains the
                               // rest of a frame beyond its capacity keeps to it)
};

// When the caller's count receives the number of bytes received.
enum class CountStored {
  OnceClosed,  // once the frame's CRC closed (a reply whose CRC stays open leaves it alone)
  Always,      // whatever came, before any check
};

// How a collected reply is judged, in this order: a reply of no bytes (`nothing`, unless Ok), the
// count stored (Always), the CRC that must close (`closes`, 1006), the count stored (OnceClosed),
// a failed re-read that fails the exchange, the family's hook, then its status mapping.
struct Judge {
  bool (*closes)(const uint8_t* reply, size_t count) = nullptr;  // null: no CRC test here
  CountStored count_stored = CountStored::OnceClosed;
  Status nothing = Status::Ok;  // the result of a reply of no bytes (Ok: judged as any other)
};

// The family's reading of a reply that passed the row's checks: its frame validated and the
// device's status byte mapped.
using StatusMapping = FunctionRef<Status(const uint8_t* reply, size_t count)>;
// What the two families that need more do before the mapping (one drains the rest of a frame
// beyond the capacity, one deciphers the reply in place): a failure ends the judging.
using JudgeHook = FunctionRef<Status(const Received& received, uint8_t* reply, size_t count)>;

// The judging of a collected reply: the first read's (or clear's, or write's) failure unchanged,
// then the row's checks, the hook and the mapping.
Status judge(const Judge& row, const Received& received, const Reply& reply, StatusMapping status, JudgeHook hook = {});

// Clears the channel. A serial purge failure comes back as the platform's error number, passed
// through as the status (the one place where a platform number becomes a Status).
Status clear(uint32_t channel);

// The whole exchange: clear, pause, `compose` the request (called after the clear, so that what
// it takes, such as a sequence number, is not spent on a channel that failed), write, pause, then
// collect(). `reply` holds capacity + 1 bytes. A failed clear or write is returned as status
// with replied false.
Received exchange(uint32_t channel, const ExchangePolicy& policy, FunctionRef<std::span<const uint8_t>()> compose,
                  uint8_t* reply, size_t capacity, uint32_t timeout_ms, ReadHook hook = {});

// The reading half alone, for exchanges that send nothing (a listen-only poll, a pushed frame):
// the first read, then re-reads while the frame misses bytes, the budget lasts and there is room.
Received collect(uint32_t channel, const ExchangePolicy& policy, uint8_t* reply, size_t capacity, uint32_t timeout_ms,
                 ReadHook hook = {});

}  // namespace qelta::core
