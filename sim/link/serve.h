// The one serve loop of every simulated device: read, accumulate, size the frame, answer, send
// (through the shared Fault). A device keeps only what is its own: how its frames are sized, whom
// they address and how it handles them.
//
// The idle rule, the same for every device: the loop reads with a time-out of kIdleMs. A read
// that brings nothing is the line gone idle: the bytes of a request that has not become whole by
// then are dropped (a host writes a request in one go, so they are noise or a request cut short),
// and the device may do what it does on an idle line (a ZWL unit pushes a frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/stream.h"

namespace qelta::sim {

constexpr int kIdleMs = 100;

// What the bytes in hand start with, as the device's frame sizing sees them.
struct Sizing {
  enum class Verdict {
    Need,   // the start of a request: wait for more bytes
    Skip,   // `size` bytes that start no request: dropped
    Frame,  // a whole request of `size` bytes
    Close,  // bytes no device of the kind accepts: the link is closed
  };
  Verdict verdict = Verdict::Need;
  size_t size = 0;

  static Sizing need() { return {}; }
  static Sizing skip(size_t n) { return {Verdict::Skip, n}; }
  static Sizing frame(size_t n) { return {Verdict::Frame, n}; }
  static Sizing close() { return {Verdict::Close, 0}; }
};

// A device's answer to one request: the reply and the fault it goes out with.
struct Answer {
  std::vector<uint8_t> reply;
  Fault fault;
};

struct ServedDevice {
  // Sizes the request at the front of `in` (never empty).
  std::function<Sizing(std::span<const uint8_t> in)> size = {};
  // Answers a whole request: nothing when it is not for this device or needs no answer.
  std::function<std::optional<Answer>(std::span<const uint8_t> request)> answer = {};
  // What the device does on an idle line; false ends the serving. May be empty.
  std::function<bool(Stream&)> idle = {};
};

// Serves `stream` until it closes, a send fails or the device closes the link.
void serve(Stream& stream, const ServedDevice& device);

}  // namespace qelta::sim
