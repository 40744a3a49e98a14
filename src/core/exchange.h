// The one exchange every family transaction runs: clear the channel, pause, write the request,
// pause, read the reply and re-read until the frame is complete or the budget is spent. What
// sets one family's exchange apart from another is data: an ExchangePolicy row. Validating the
// reply and mapping the device's status byte stay with the family, which knows its frame.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/function_ref.h"
#include "core/status.h"

namespace qelta::core {

// How many more bytes the frame in reply[0..count) needs to be complete, given `capacity`
// bytes of room: 0 once it is complete (the CRC closes, the end byte arrived, the declared
// length is reached). The reads ask for no more than this, so that a frame sent right behind
// the reply stays in the channel.
using MissingBytes = size_t (*)(const uint8_t* reply, size_t count, size_t capacity);

// What a re-read that fails does to the exchange.
enum class RereadFailure {
  EndsRereads,       // the bytes in hand are judged as they are
  FailsExchange,     // its status is the exchange's result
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

// Clears the channel. A serial purge failure comes back as the platform's error number, passed
// through as the status (the one place where a platform number becomes a Status).
Status clear(uint32_t channel);

// The whole exchange: clear, pause, `compose` the request (called after the clear, so that what
// it takes, such as a sequence number, is not spent on a channel that failed), write, pause, then
// collect(). `reply` holds capacity + 1 bytes. A failed clear or write is returned as status
// with replied false.
Received exchange(uint32_t channel, const ExchangePolicy& policy,
                  FunctionRef<std::span<const uint8_t>()> compose, uint8_t* reply,
                  size_t capacity, uint32_t timeout_ms, ReadHook hook = {});

// The reading half alone, for exchanges that send nothing (a listen-only poll, a pushed frame):
// the first read, then re-reads while the frame misses bytes, the budget lasts and there is room.
Received collect(uint32_t channel, const ExchangePolicy& policy, uint8_t* reply, size_t capacity,
                 uint32_t timeout_ms, ReadHook hook = {});

}  // namespace qelta::core
