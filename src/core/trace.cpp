/*
 * Turns bytes moving on channels into trace output for a single current sink. emit() loads that
 * sink, masks what the thread's innermost TraceSecret names in a copy of the bytes, and deliver()
 * then hands the result either to a callback or to a capture file. Scope objects keep the secret
 * and the family in thread-local variables, so transfers on different threads don't disturb each
 * other. Sinks and channel notes are shared between threads, each group under its own mutex, while
 * the current sink is read through an atomic pointer without a lock.
 */
#include "core/trace.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/channel_table.h"
#include "core/platform/platform.h"
#include "core/status.h"
#include "core/trace_pcapng.h"
#include "qelta.h"

namespace qelta::core {
namespace trace_detail {
std::atomic<bool> on{false};
}  // namespace trace_detail

namespace {

// One sink at a time: a callback (the host's, or the built-in hex lines) or a capture file.
struct Sink {
  QeltaTraceCallback callback;
  void* context;
  std::unique_ptr<PcapngFile> file;  // closed when replaced
};

// A sink is never freed while the process runs: a transfer on another thread may still be
// calling the one just replaced. Replaced sinks are kept here (a few bytes each).
std::mutex sinks_lock;
// Grows by one for each sink installed. The Sink objects are held by pointer, so their addresses
// stay valid when the vector reallocates.
std::vector<std::unique_ptr<Sink>> sinks;
std::atomic<const Sink*> current_sink{nullptr};

// Innermost live TraceSecret of this thread, or null. The scopes form a stack linked through
// outer_.
thread_local TraceSecret* current_secret = nullptr;
thread_local int32_t current_family = 0;

// What the capture's header tells of a channel: what it was opened on, and the number of the
// exchange its last written frame began.
struct ChannelNote {
  std::string peer;
  uint32_t exchange = 0;
};
std::mutex channels_lock;
// Guarded by channels_lock, as is the exchange counter below. Indexing creates a missing entry, so
// a channel never announced gets an empty peer and exchange 0.
std::map<int32_t, ChannelNote> channel_notes;
uint32_t exchanges = 0;

// Makes the given callback or file the current sink and takes ownership of the file. With neither,
// tracing goes off. A capture file that was current is closed in both cases, but its object stays
// alive in the sinks list.
void install(QeltaTraceCallback callback, void* context, PcapngFile* file = nullptr) {
  std::lock_guard<std::mutex> hold(sinks_lock);
  const Sink* before = current_sink.load(std::memory_order_acquire);
  if (callback == nullptr && file == nullptr) {
    trace_detail::on.store(false, std::memory_order_relaxed);
    current_sink.store(nullptr, std::memory_order_release);
  } else {
    sinks.push_back(std::make_unique<Sink>(Sink{callback, context, std::unique_ptr<PcapngFile>(file)}));
    // The sink is complete before the release store publishes it. The on flag is relaxed and gives
    // no ordering of its own, which is why emit() still checks for a null sink.
    current_sink.store(sinks.back().get(), std::memory_order_release);
    trace_detail::on.store(true, std::memory_order_relaxed);
  }
  // A transfer still writing to the file replaced finds it closed and writes nothing.
  if (before != nullptr && before->file != nullptr) before->file->close();
}

void capture(PcapngFile& file, int32_t channel, TraceDirection direction, const uint8_t* bytes, size_t count) {
  TracePacket packet;
  packet.direction = static_cast<uint8_t>(direction);
  packet.family = static_cast<uint8_t>(current_family);
  packet.channel = static_cast<uint32_t>(channel);
  packet.bytes = bytes;
  packet.count = count;
  // A capture is stamped with epoch time, unlike the callback, which gets the monotonic time taken
  // in emit().
  packet.time_us = static_cast<uint64_t>(platform::epoch_us());
  const bool datagram = direction == TraceDirection::DatagramSent || direction == TraceDirection::DatagramReceived;
  // Datagrams are recognised by direction before the channel number is looked at. A negative
  // channel becomes a very large unsigned number and so falls on the Tcp side.
  packet.transport = datagram                                               ? Transport::Udp
                     : static_cast<uint32_t>(channel) < kFirstSocketChannel ? Transport::Serial
                                                                            : Transport::Tcp;
  std::string peer;
  {
    std::lock_guard<std::mutex> hold(channels_lock);
    ChannelNote& note = channel_notes[channel];
    // Reads reuse the number of the last write on their channel: if a write on channel 3 takes 7
    // and one on channel 4 takes 8, a later read on channel 3 is still marked 7. Each datagram
    // takes a number of its own.
    if (direction == TraceDirection::Written || datagram) note.exchange = ++exchanges;
    packet.exchange = note.exchange;
    // Copied under the lock, because trace_channel_opened() may replace the note's string while
    // the packet is being written.
    peer = note.peer;
  }
  packet.peer = peer;
  file.write(packet);
}

void deliver(const Sink& sink, int32_t channel, TraceDirection direction, const uint8_t* bytes, size_t count,
             uint64_t time_us) {
  if (sink.file != nullptr) {
    capture(*sink.file, channel, direction, bytes, count);
    return;
  }
  // The callback takes a signed 32-bit count, so a larger size is clamped instead of turning
  // negative.
  const int32_t shown = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  sink.callback(sink.context, channel, static_cast<int32_t>(direction), bytes, shown, time_us);
}

const char* direction_mark(int32_t direction) {
  switch (static_cast<TraceDirection>(direction)) {
    case TraceDirection::Written:
      return "->";
    case TraceDirection::Read:
      return "<-";
    case TraceDirection::DatagramSent:
      return "=>";
    case TraceDirection::DatagramReceived:
      return "<=";
  }
  return "??";
}

// The built-in trace: one line a frame or chunk, written with one call so that lines from
// several threads do not interleave.
void QELTA_CALL hex_line(void* context, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                         uint64_t time_us) {
  auto* out = static_cast<std::FILE*>(context);
  std::string line;
  line.reserve(48 + static_cast<size_t>(count) * 3);
  char head[64];
  std::snprintf(head, sizeof head, "qelta %llu.%06llu ch %d %s %d:", static_cast<unsigned long long>(time_us / 1000000),
                static_cast<unsigned long long>(time_us % 1000000), channel, direction_mark(direction), count);
  line += head;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < count; ++i) {
    line += ' ';
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 0x0F];
  }
  line += '\n';
  std::fputs(line.c_str(), out);
  std::fflush(out);
}

// Masks the part of [position, position + count) that the span covers.
void mask(std::vector<uint8_t>& copy, size_t position, const TraceSecret::Span& span) {
  if (span.length == 0) return;
  if (span.offset >= position + copy.size()) return;
  const size_t end = position + copy.size();
  const size_t from = span.offset > position ? span.offset : position;
  const size_t to = span.offset + span.length < end ? span.offset + span.length : end;
  for (size_t i = from; i < to; ++i) copy[i - position] = kTraceMaskByte;
}

// Whether the reply, of which `seen` bytes have arrived, shows its secret bytes as 0 as far as
// they have arrived (a code of 0 is no code).
bool reply_is_clear(const TraceSecret& secret, size_t seen) {
  if (secret.replied.length == 0) return true;
  if (!secret.zero_reply_is_clear) return false;
  size_t end = secret.replied.offset + secret.replied.length;
  if (end > sizeof secret.reply_head) return false;
  if (end > seen) end = seen;
  for (size_t i = secret.replied.offset; i < end; ++i)
    if (secret.reply_head[i] != 0) return false;
  return true;
}

}  // namespace

namespace trace_detail {

// Reached when the on flag was seen set. The caller's buffer is never altered, since masking works
// on a copy.
void emit(int32_t channel, TraceDirection direction, const uint8_t* bytes, size_t count) {
  const Sink* sink = current_sink.load(std::memory_order_acquire);
  const uint64_t time_us = static_cast<uint64_t>(platform::monotonic_us());
  TraceSecret* secret = current_secret;
  if (secret == nullptr || direction == TraceDirection::DatagramSent || direction == TraceDirection::DatagramReceived) {
    if (sink != nullptr) deliver(*sink, channel, direction, bytes, count, time_us);
    return;
  }
  std::vector<uint8_t> copy(bytes, bytes + count);
  if (direction == TraceDirection::Written) {
    mask(copy, 0, secret->written);
    // The comparison keeps the unsigned subtraction from wrapping on a short frame. For 12 bytes
    // with from_end 2 and size 2, bytes 10 and 11 are masked.
    if (secret->written.length > 0 && count >= secret->checksum.from_end)
      mask(copy, 0, {count - secret->checksum.from_end, secret->checksum.size});
  } else {
    const size_t position = secret->read_position;
    // The head collects the real bytes before masking, because both reply_is_clear() and
    // frame_size need the true values.
    for (size_t i = 0; i < count && position + i < sizeof secret->reply_head; ++i)
      secret->reply_head[position + i] = bytes[i];
    const TraceChecksum& sum = secret->reply_checksum;
    if (!reply_is_clear(*secret, position + count)) {
      mask(copy, position, secret->replied);
      const size_t head = position + count < sizeof secret->reply_head ? position + count : sizeof secret->reply_head;
      const size_t frame = sum.frame_size != nullptr ? sum.frame_size(secret->reply_head, head) : 0;
      // The checksum's place is counted from the start of the reply, so it is found even when
      // split over chunks: in a 20-byte frame with from_end 2 and size 2, a chunk at position 16
      // has its bytes 2 and 3 masked.
      if (frame >= sum.from_end) mask(copy, position, {frame - sum.from_end, sum.size});
    }
    // Advanced last, since the steps above need the position where this chunk began.
    secret->read_position += count;
  }
  if (sink != nullptr) deliver(*sink, channel, direction, copy.data(), count, time_us);
}

}  // namespace trace_detail

TraceSecret::TraceSecret(size_t offset, size_t length, size_t reply_offset, size_t reply_length,
                         TraceChecksum checksum_, TraceChecksum reply_checksum_)
    : written{offset, length},
      replied{reply_offset, reply_length},
      checksum(checksum_),
      reply_checksum(reply_checksum_),
      outer_(current_secret) {
  // Scopes must end in reverse order on the thread that opened them, because the destructor simply
  // restores outer_.
  current_secret = this;
}

TraceSecret::~TraceSecret() { current_secret = outer_; }

// An inner scope finds the family already set, leaves it alone and doesn't clear it on exit.
TraceFamily::TraceFamily(int32_t family) : set_(current_family == 0) {
  if (set_) current_family = family;
}

TraceFamily::~TraceFamily() {
  if (set_) current_family = 0;
}

void trace_channel_opened(int32_t channel, const char* peer) {
  std::lock_guard<std::mutex> hold(channels_lock);
  channel_notes[channel].peer = peer == nullptr ? "" : peer;
}

Status set_trace_file(const char* path, int32_t format, int32_t max_bytes) {
  // Checked before the path, so an unknown format gives Range even when the path is empty.
  if (format != QELTA_TRACE_FORMAT_TEXT && format != QELTA_TRACE_FORMAT_PCAPNG) return Status::Range;
  if (path == nullptr || *path == '\0') {
    install(nullptr, nullptr);
    return Status::Ok;
  }
  if (format == QELTA_TRACE_FORMAT_TEXT) {
    const std::string where = path;
    std::FILE* out = where == "stderr" ? stderr : where == "stdout" ? stdout : std::fopen(path, "a");
    if (out == nullptr) return Status::FileOpen;
    install(hex_line, out);
    return Status::Ok;
  }
  PcapngFile* file = PcapngFile::open(path, max_bytes < 1 ? kDefaultCaptureLimit : static_cast<uint64_t>(max_bytes));
  // The new file is opened before anything is replaced, so a failure leaves the present trace
  // running.
  if (file == nullptr) return Status::FileOpen;
  install(nullptr, nullptr, file);
  return Status::Ok;
}

void trace_from_environment() {
  const std::string where = platform::environment_value("QELTA_TRACE");
  if (where.empty()) return;
  static constexpr char kPcapng[] = "pcapng:";
  if (where.rfind(kPcapng, 0) == 0) {
    // The array's size counts the terminating zero, hence the minus one: 7 characters are skipped,
    // and "pcapng:a.cap" opens "a.cap".
    set_trace_file(where.c_str() + sizeof kPcapng - 1, QELTA_TRACE_FORMAT_PCAPNG, 0);
  } else {
    set_trace_file(where.c_str(), QELTA_TRACE_FORMAT_TEXT, 0);
  }
}

namespace {
// The environment is read once, when the library loads.
[[maybe_unused]] const bool environment_read = (trace_from_environment(), true);
}  // namespace

}  // namespace qelta::core

// A null callback turns tracing off, whichever kind of sink was current.
extern "C" QELTA_API int32_t QELTA_CALL qeltaSetTrace(QeltaTraceCallback callback, void* context) {
  qelta::core::install(callback, context);
  return QELTA_OK;
}

extern "C" QELTA_API int32_t QELTA_CALL qeltaSetTraceFile(const char* path, int32_t format, int32_t max_bytes) {
  return qelta::core::code(qelta::core::set_trace_file(path, format, max_bytes));
}
