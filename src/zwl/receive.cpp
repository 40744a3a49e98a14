// Frames the unit pushes: each export reads one with the pushed-frame read, decodes it and
// acknowledges it with the frame's sequence byte. A frame whose read fails is not acknowledged.
// qeltaZwlReceivePushed reads and decodes alike but leaves the acknowledgement to the caller,
// who stores the records first; it also reports the frame's command code, which tells a pushed
// frame from a command's reply.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "core/c_args.h"
#include "core/exchange.h"
#include "core/trace.h"
#include "core/transfer.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "zwl/events.h"
#include "zwl/transaction.h"

namespace {

using namespace qelta;
using core::channel_arg;
using core::code;
using core::Status;

constexpr size_t kLogLeast = 16;         // a log frame is decoded when it holds more
constexpr size_t kDoorStatusLeast = 12;  // the door status word, likewise
constexpr size_t kUserDumpLeast = 14;    // the user dump, likewise
constexpr size_t kDateChars = 10, kTimeAt = 11, kTimeChars = 8;

// One pushed frame in a zeroed buffer of the default capacity and the channel read's terminating
// zero, on the heap: 64 KiB would not fit a host thread's stack.
struct Pushed {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t length = 0;
  std::span<const uint8_t> frame() const { return {bytes.get(), static_cast<size_t>(length)}; }
  uint8_t sequence() const { return bytes[zwl::kSequenceOffset]; }
};

Status receive(int32_t channel, Pushed& p, uint32_t* error_value, uint32_t timeout_ms) {
  p.bytes.reset(new (std::nothrow) uint8_t[zwl::kRequestBufferSize + 1]());
  if (!p.bytes) return Status::Limit;
  p.length = zwl::kRequestBufferSize;
  return zwl::read_frame(channel_arg(channel), p.bytes.get(), p.length, error_value, timeout_ms);
}

Status acknowledge(uint32_t channel, uint8_t sequence) {
  const core::TraceFamily family(QELTA_FAMILY_ZWL);
  if (const Status s = core::clear(channel); !ok(s)) return s;
  uint8_t frame[zwl::kAcknowledgeSize];
  zwl::build_acknowledgement(sequence, frame);
  return core::channel_write(channel, frame, zwl::kAcknowledgeSize);
}

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksReceiveACK(int32_t channel, int32_t sequence) {
  return code(acknowledge(channel_arg(channel), core::low8(sequence)));
}

QELTA_API int32_t QELTA_CALL ksReceiveLog(int32_t channel, int32_t selector, int32_t* address, char* date, char* time,
                                          int32_t* event_type, char* card, int32_t* extra, uint32_t* value,
                                          uint32_t* error_value, uint32_t timeout_ms) {
  // Which outputs a log fills depends on its event type, known only once it is read.
  if (!core::outputs_present(address, date, time, event_type, card, extra, value)) return QELTA_ERR_MISSING_OUTPUT;
  Pushed p;
  const Status s = receive(channel, p, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  const std::span<const uint8_t> frame = p.frame();
  if (frame.size() > kLogLeast) {
    const zwl::Layout layout = zwl::layout_of(selector, frame);
    const bool packed = (layout.flags & zwl::kPackedCard) != 0;
    const zwl::EventRecord r = zwl::decode_record(frame, layout.first_record, packed);
    *address = static_cast<int32_t>(zwl::log_address(r));
    char stamp[20];
    core::format_date_time(r.date_time, stamp, 0);  // "20YY/MM/DD HH:MM:SS"
    std::memcpy(date, stamp, kDateChars);
    date[kDateChars] = '\0';
    std::memcpy(time, stamp + kTimeAt, kTimeChars);
    time[kTimeChars] = '\0';
    *event_type = r.type;
    if (r.type == 0) {
      *value = core::get_le32(r.value);
    } else {
      std::memset(card, 0, 4);
      if (packed) {
        zwl::card_text(r, true, card);
      } else {  // the raw bytes as they come
        std::memcpy(card, r.card, r.card_length);
        card[r.card_length] = '\0';
      }
      *extra = (layout.flags & zwl::kExtraValue) != 0 ? frame.back() : 0;
    }
  }
  return code(acknowledge(channel_arg(channel), p.sequence()));
}

QELTA_API int32_t QELTA_CALL ksReceiveRecord(int32_t channel, int32_t selector, QeltaZwlEventRecord* records,
                                             int32_t* count, uint32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(records, count)) return QELTA_ERR_MISSING_OUTPUT;
  Pushed p;
  const Status s = receive(channel, p, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  const std::span<const uint8_t> frame = p.frame();
  const size_t decoded = frame.size() > kLogLeast ? zwl::decode_records(frame, selector, records) : 0;
  *count = static_cast<int32_t>(decoded);
  const Status acknowledged = acknowledge(channel_arg(channel), p.sequence());
  if (!ok(acknowledged)) return code(acknowledged);
  return decoded > 0 ? QELTA_OK : QELTA_ERR_NO_RECORDS;
}

QELTA_API int32_t QELTA_CALL qeltaZwlReceivePushed(int32_t channel, int32_t selector, QeltaZwlEventRecord* records,
                                                   int32_t* count, int32_t* sequence, int32_t* command,
                                                   uint32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(records, count, sequence, command)) return QELTA_ERR_MISSING_OUTPUT;
  Pushed p;
  const Status s = receive(channel, p, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  const std::span<const uint8_t> frame = p.frame();
  const size_t decoded = frame.size() > kLogLeast ? zwl::decode_records(frame, selector, records) : 0;
  *count = static_cast<int32_t>(decoded);
  *sequence = p.sequence();
  *command = frame[zwl::kCommandOffset] << 8 | frame[zwl::kCommandOffset + 1];
  return decoded > 0 ? QELTA_OK : QELTA_ERR_NO_RECORDS;
}

QELTA_API int32_t QELTA_CALL ksReceiveDoorStatus(int32_t channel, uint32_t* door_status, uint32_t* error_value,
                                                 uint32_t timeout_ms) {
  if (!core::outputs_present(door_status)) return QELTA_ERR_MISSING_OUTPUT;
  Pushed p;
  const Status s = receive(channel, p, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  if (static_cast<size_t>(p.length) > kDoorStatusLeast) {
    uint8_t word[4] = {};  // bytes beyond the frame count as zero
    const size_t n = std::min<size_t>(4, static_cast<size_t>(p.length) - zwl::kHeaderSize);
    std::memcpy(word, p.bytes.get() + zwl::kHeaderSize, n);
    *door_status = core::get_le32(word);
  }
  return code(acknowledge(channel_arg(channel), p.sequence()));
}

QELTA_API int32_t QELTA_CALL ksReceiveAllUserRecord(int32_t channel, uint8_t* out, int32_t* length,
                                                    uint32_t* error_value, uint32_t timeout_ms) {
  if (!core::outputs_present(out, length)) return QELTA_ERR_MISSING_OUTPUT;
  Pushed p;
  const Status s = receive(channel, p, error_value, timeout_ms);
  if (!ok(s)) return code(s);
  if (static_cast<size_t>(p.length) > kUserDumpLeast) {
    const int32_t n = p.length - zwl::kHeaderSize;  // at most 65588
    std::memcpy(out, p.bytes.get() + zwl::kHeaderSize, static_cast<size_t>(n));
    *length = n;
  }
  return code(acknowledge(channel_arg(channel), p.sequence()));
}

}  // extern "C"
