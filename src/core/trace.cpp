/*
 * Passes the bytes of transfers and datagrams to one installed callback, with secret parts masked.
 * install publishes a sink through an atomic pointer, and emit loads that pointer and calls the
 * sink on the transferring thread. A TraceSecret object marks, for its own thread and lifetime,
 * which bytes of the written frame and of the reply to hide. The built-in callback prints hex
 * lines and is installed at load when the environment asks for it.
 */
#include "core/trace.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "qelta.h"

namespace qelta::core {
namespace trace_detail {
std::atomic<bool> on{false};
}  // namespace trace_detail

namespace {

struct Sink {
  QeltaTraceCallback callback;
  void* context;
};

// A sink is never freed while the process runs: a transfer on another thread may still be
// calling the one just replaced. Replaced sinks are kept here (a few bytes each).
std::mutex sinks_lock;
std::vector<std::unique_ptr<Sink>> sinks;
std::atomic<const Sink*> current_sink{nullptr};

// Thread-local, so a secret masks only the transfers made by the thread that declared it.
thread_local TraceSecret* current_secret = nullptr;

void install(QeltaTraceCallback callback, void* context) {
  std::lock_guard<std::mutex> hold(sinks_lock);
  if (callback == nullptr) {
    trace_detail::on.store(false, std::memory_order_relaxed);
    current_sink.store(nullptr, std::memory_order_release);
    return;
  }
  sinks.push_back(std::make_unique<Sink>(Sink{callback, context}));
  // The release store pairs with the acquire load in emit, so a thread that sees the pointer also
  // sees the filled-in Sink. The flag goes up only after the sink is in place.
  current_sink.store(sinks.back().get(), std::memory_order_release);
  trace_detail::on.store(true, std::memory_order_relaxed);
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
  // Positions count from the start of the whole reply, so a secret split over chunks is still
  // covered. With a span of offset 10 and length 4, a 4-byte chunk at position 8 has its indexes 2
  // and 3 masked, and the next chunk at 12 its indexes 0 and 1.
  if (span.length == 0) return;
  const size_t end = position + copy.size();
  const size_t from = span.offset > position ? span.offset : position;
  const size_t to = span.offset + span.length < end ? span.offset + span.length : end;
  for (size_t i = from; i < to; ++i) copy[i - position] = kTraceMaskByte;
}

}  // namespace

namespace trace_detail {

void emit(int32_t channel, TraceDirection direction, const uint8_t* bytes, size_t count) {
  const Sink* sink = current_sink.load(std::memory_order_acquire);
  const uint64_t time_us = static_cast<uint64_t>(platform::monotonic_us());
  TraceSecret* secret = current_secret;
  if (sink == nullptr) {
    // Reads are counted even without a sink, so that masking stays aligned if one is installed in
    // mid-reply.
    if (secret != nullptr && direction == TraceDirection::Read) secret->read_position += count;
    return;
  }
  const int32_t shown = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  if (secret == nullptr || direction == TraceDirection::DatagramSent || direction == TraceDirection::DatagramReceived) {
    sink->callback(sink->context, channel, static_cast<int32_t>(direction), bytes, shown, time_us);
    return;
  }
  // Masking works on a copy because the caller still needs the real bytes. The copy ends with this
  // call, so a callback must not keep the pointer.
  std::vector<uint8_t> copy(bytes, bytes + count);
  if (direction == TraceDirection::Written) {
    mask(copy, 0, secret->written);
  } else {
    mask(copy, secret->read_position, secret->replied);
    secret->read_position += count;
  }
  sink->callback(sink->context, channel, static_cast<int32_t>(direction), copy.data(), shown, time_us);
}

}  // namespace trace_detail

// Secrets nest: the innermost one applies, and the destructor puts the outer one back. They must
// therefore end in reverse order, on the thread that made them.
TraceSecret::TraceSecret(size_t offset, size_t length, size_t reply_offset, size_t reply_length)
    : written{offset, length}, replied{reply_offset, reply_length}, outer_(current_secret) {
  current_secret = this;
}

TraceSecret::~TraceSecret() { current_secret = outer_; }

void trace_from_environment() {
  const std::string where = platform::environment_value("QELTA_TRACE");
  if (where.empty()) return;
  std::FILE* out = where == "stderr" ? stderr : where == "stdout" ? stdout : std::fopen(where.c_str(), "a");
  if (out == nullptr) return;
  install(hex_line, out);
}

namespace {
// The environment is read once, when the library loads.
[[maybe_unused]] const bool environment_read = (trace_from_environment(), true);
}  // namespace

}  // namespace qelta::core

// Replaces whatever sink is installed, including one set from the environment; a null callback
// turns tracing off. The context must outlive the replacement, as a call already under way may
// still use it.
extern "C" QELTA_API int32_t QELTA_CALL qeltaSetTrace(QeltaTraceCallback callback, void* context) {
  qelta::core::install(callback, context);
  return QELTA_OK;
}
