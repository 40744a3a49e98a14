// The misbehaviours every simulated device can be told to show, in one vocabulary: a test queues
// a Fault, and the next request the device answers consumes it. The device applies the parts
// that touch its own frame (the status byte it answers, which check bytes it damages); send()
// applies the rest on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/link/stream.h"

namespace qelta::sim {

struct Fault {
  bool silent = false;               // answer nothing
  int status = -1;                   // 0..255: answer this status byte instead
  bool bad_check = false;            // damage the frame's check bytes (its CRC or XOR byte)
  std::vector<uint8_t> stray;        // bytes sent before the reply
  std::vector<size_t> cuts;          // deliver the reply in pieces ending at these offsets
  int gap_ms = 0;                    // pause between pieces
  size_t hang_up_after = kNoHangUp;  // send this many bytes of the reply, then close the link
  size_t flood = 0;                  // bytes of line noise sent after the reply
  bool inflate_length = false;       // the frame's length field claims far more than it holds

  static constexpr size_t kNoHangUp = SIZE_MAX;
};

// Faults waiting for the requests to come, first queued first used. Thread-safe.
class FaultQueue {
 public:
  void add(const Fault& fault);
  // The fault for the request being answered: the first queued one, or none (a default Fault).
  Fault next();
  bool empty() const;

 private:
  mutable std::mutex lock_;
  std::deque<Fault> faults_;
};

// Sends a reply as the fault says: nothing when silent, the stray bytes first, then the reply in
// its pieces (or its first hang_up_after bytes, and the link closed), then the flood. The device
// has applied status, bad_check and inflate_length to `reply` already. False when the link failed
// or was hung up.
bool send(Stream& stream, const std::vector<uint8_t>& reply, const Fault& fault);

}  // namespace qelta::sim
