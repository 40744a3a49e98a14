#include "core/transfer.h"

#include "core/channel_table.h"
#include "core/clock.h"
#include "core/platform/platform.h"
#include "core/trace.h"

namespace qelta::core {
namespace {

// Three repeats after the first attempt: a silent serial port costs four receives and 300 ms of
// pauses.
constexpr int kSerialReattempts = 3;
constexpr uint32_t kReattemptPauseMs = 100;

void trace_chunk(uint32_t channel, const uint8_t* buffer, int32_t count) {
  if (trace_on() && count > 0)
    trace(static_cast<int32_t>(channel), TraceDirection::Read, buffer, static_cast<size_t>(count));
}

void trace_frame(uint32_t channel, const uint8_t* data, int32_t length) {
  if (trace_on() && length > 0 && data != nullptr)
    trace(static_cast<int32_t>(channel), TraceDirection::Written, data, static_cast<size_t>(length));
}

}  // namespace

Status channel_read(uint32_t channel, uint8_t* buffer, int32_t capacity, int32_t& count, uint32_t timeout_ms) {
  count = 0;
  if (capacity < 0) capacity = 0;
  const SlotView slot = lookup(channel);
  if (!slot.serial) {
    // Off serial, a channel that is not open is an error, and buffer stays untouched.
    if (slot.state != SlotState::Open) return Status::Channel;
    const Status s = slot.port->receive(buffer, capacity, count, timeout_ms);
    if (ok(s)) {
      buffer[count] = 0;
      trace_chunk(channel, buffer, count);
    }
    return s;
  }
  // A serial slot that is not open reads as an empty transfer.
  if (slot.state != SlotState::Open) {
    buffer[0] = 0;
    return Status::Ok;
  }
  const int32_t size = capacity > kSerialReadLimit ? kSerialReadLimit : capacity;
  Status s = slot.port->receive(buffer, size, count, timeout_ms);
  // Only an empty transfer is repeated; any other failure goes back to the caller at once.
  for (int attempt = 0; s == Status::ZeroTransfer && attempt < kSerialReattempts; ++attempt) {
    sleep_ms(kReattemptPauseMs);
    s = slot.port->receive(buffer, size, count, timeout_ms);
  }
  if (ok(s)) {
    buffer[count] = 0;
    trace_chunk(channel, buffer, count);
  }
  return s;
}

Status channel_write(uint32_t channel, const uint8_t* data, int32_t length, int32_t& written) {
  written = 0;
  const SlotView slot = lookup(channel);
  if (!slot.serial) {
    if (slot.state != SlotState::Open) return Status::Channel;
    trace_frame(channel, data, length);
    int32_t sent = 0;
    const Status s = slot.port->send(data, length, sent, kWriteTimeoutMs);
    // The count in sent is dropped, so here only the status tells whether the send worked.
    written = length;
    return s;
  }
  // A serial slot that is not open swallows the frame: Ok with written left at 0.
  if (slot.state != SlotState::Open) return Status::Ok;
  trace_frame(channel, data, length);
  return slot.port->send(data, length, written, kWriteTimeoutMs);
}

Status channel_write(uint32_t channel, const uint8_t* data, int32_t length) {
  int32_t written = 0;
  return channel_write(channel, data, length, written);
}

int32_t channel_clear(uint32_t channel) {
  const SlotView slot = lookup(channel);
  switch (slot.state) {
    case SlotState::Open:
      return slot.port->purge();
    case SlotState::Free:
      return slot.serial ? platform::invalid_handle_error() : 0;
    case SlotState::Closed:
    case SlotState::OutOfRange:
      break;
  }
  return code(Status::Channel);
}

}  // namespace qelta::core
