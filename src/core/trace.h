// The frame trace: every frame written and every chunk read on a channel, and every UDP datagram,
// handed to the host's callback (qeltaSetTrace) or to the built-in hex trace that QELTA_TRACE
// turns on. Off by default; when off, a transfer pays one relaxed atomic load.
//
// Secrets never reach the trace. A family that writes a secret (a password, a card key) names its
// bytes with a TraceSecret for the duration of the exchange; the trace then shows them as 0x2A
// ('*'), while the wire carries them as they are.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qelta::core {

enum class TraceDirection : int32_t {
  Written = 1,           // host -> device, a frame as written to the channel
  Read = 2,              // device -> host, one chunk as the channel delivered it
  DatagramSent = 3,      // UDP datagram sent
  DatagramReceived = 4,  // UDP datagram received
};

constexpr uint8_t kTraceMaskByte = 0x2A;  // what a secret byte shows as

namespace trace_detail {
extern std::atomic<bool> on;
void emit(int32_t channel, TraceDirection direction, const uint8_t* bytes, size_t count);
}  // namespace trace_detail

inline bool trace_on() { return trace_detail::on.load(std::memory_order_relaxed); }

// Hands bytes to the trace when it is on. Transfers call it; so does any code that moves bytes
// outside a channel (UDP discovery passes channel 0).
inline void trace(int32_t channel, TraceDirection direction, const uint8_t* bytes, size_t count) {
  if (trace_on()) trace_detail::emit(channel, direction, bytes, count);
}

// Marks secret bytes of the frames this thread writes (and, when `reply_length` > 0, of the
// replies it reads) while the object lives. Offsets count from the start of each frame written
// and from the first byte read in the scope. An inner scope hides the outer one until it ends.
class TraceSecret {
 public:
  TraceSecret(size_t offset, size_t length, size_t reply_offset = 0, size_t reply_length = 0);
  ~TraceSecret();
  TraceSecret(const TraceSecret&) = delete;
  TraceSecret& operator=(const TraceSecret&) = delete;

  // The bytes of [frame_offset, frame_offset + count) that fall inside the secret.
  struct Span {
    size_t offset = 0;
    size_t length = 0;
  };
  Span written;
  Span replied;
  size_t read_position = 0;  // bytes read so far in the scope

 private:
  TraceSecret* outer_;
};

// The built-in trace: QELTA_TRACE=stderr or QELTA_TRACE=<file> (appended). Read once when the
// library loads; qeltaSetTrace replaces it.
void trace_from_environment();

}  // namespace qelta::core
