// The frame trace: every frame written and every chunk read on a channel, and every UDP datagram,
// handed to one sink: the host's callback (qeltaSetTrace), the built-in hex trace, or a pcapng
// capture file (qeltaSetTraceFile; QELTA_TRACE picks one of the last two). Off by default; when
// off, a transfer pays one relaxed atomic load.
//
// Secrets never reach the trace. A family that writes a secret (a password, a card key) names its
// bytes with a TraceSecret for the duration of the exchange; the trace then shows them as 0x2A
// ('*'), while the wire carries them as they are. A checksum over a secret would give it away
// (a CRC-16 over three bytes in two frames, or a guess checked against it), so the secret names
// the frame's checksum as well and it is masked too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "qelta.h"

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

// Which family's export is moving bytes on this thread, for the capture's packet header
// (QELTA_FAMILY_ numbering). The outermost scope names it: RF-SIM runs on the DLM transaction
// and stays RF-SIM.
class TraceFamily {
 public:
  explicit TraceFamily(int32_t family);
  ~TraceFamily();
  TraceFamily(const TraceFamily&) = delete;
  TraceFamily& operator=(const TraceFamily&) = delete;

 private:
  bool set_;
};

// Notes what a channel was opened on ("COM3", "127.0.0.1:4001") for the capture's header.
void trace_channel_opened(int32_t channel, const char* peer);

// Where a frame carrying a secret keeps its checksum: `size` bytes standing `from_end` bytes
// before the frame's end. For a reply, whose end the trace learns only as chunks arrive,
// `frame_size` tells the whole frame's size from its first `count` bytes (0 while unknown).
struct TraceChecksum {
  size_t from_end = 0;
  size_t size = 0;
  size_t (*frame_size)(const uint8_t* head, size_t count) = nullptr;
};

// Marks secret bytes of the frames this thread writes (and, when `reply_length` > 0, of the
// replies it reads) while the object lives. Offsets count from the start of each frame written
// and from the first byte read in the scope. An inner scope hides the outer one until it ends.
class TraceSecret {
 public:
  TraceSecret(size_t offset, size_t length, size_t reply_offset = 0, size_t reply_length = 0,
              TraceChecksum checksum = {}, TraceChecksum reply_checksum = {});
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
  TraceChecksum checksum;
  TraceChecksum reply_checksum;
  // A reply whose secret bytes are all 0 carries no secret: nothing of it is masked.
  bool zero_reply_is_clear = false;
  size_t read_position = 0;     // bytes read so far in the scope
  uint8_t reply_head[16] = {};  // the first bytes read, for reply_checksum.frame_size

 private:
  TraceSecret* outer_;
};

// Sends the trace to a file (qeltaSetTraceFile): QELTA_TRACE_FORMAT_TEXT appends hex lines,
// QELTA_TRACE_FORMAT_PCAPNG writes a capture of at most max_bytes (below 1: 64 MiB). A null or
// empty path turns the trace off. Range for another format, FileOpen when the file does not open.
Status set_trace_file(const char* path, int32_t format, int32_t max_bytes);

// The built-in trace: QELTA_TRACE=stderr, QELTA_TRACE=<file> (appended) or
// QELTA_TRACE=pcapng:<file> (a capture, created anew). Read once when the library loads;
// qeltaSetTrace and qeltaSetTraceFile replace it.
void trace_from_environment();

}  // namespace qelta::core
