// Dump readers: the dump transaction, the two drivers that pull a whole table into a file, and
// the conversion of an M5 record dump to text.
#include "kac/dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "qelta/codecs.h"
#include "core/transfer.h"
#include "kac/frame.h"
#include "kac/records.h"
#include "qelta.h"

namespace qelta::kac {

using core::Status;

namespace {

constexpr size_t kShortLimit = 256;
constexpr int kRereads = 5;
constexpr uint32_t kClearPauseMs = 10, kSendPauseMs = 100, kRereadPauseMs = 100;
constexpr uint32_t kRereadTimeoutMs = 0;  // the rest of a dump reply is already on its way
constexpr uint32_t kLegalCardBlockPauseMs = 200;

constexpr uint8_t kDumpStart = 0x01, kDumpNext = 0x02;
constexpr uint8_t kLegalCardKind = 0x01, kM5Kind = 0x02;

}  // namespace

size_t build_dump_request(uint32_t address, const uint8_t* data, size_t length,
                          uint8_t out[kDumpRequestCapacity]) {
  if (length > kDumpDataLimit) return 0;
  std::memset(out, 0, kDumpRequestCapacity);
  out[0] = kStartByte;
  out[1] = 0x00;
  out[2] = static_cast<uint8_t>(address & 0xFF);
  out[3] = static_cast<uint8_t>((address >> 8) & 0xFF);
  out[6] = kDumpFrameType;
  size_t n = 9;
  if (length < kShortLimit) {
    out[7] = static_cast<uint8_t>(~length);
    out[8] = static_cast<uint8_t>(length);
  } else {
    out[7] = static_cast<uint8_t>(~((length >> 8) ^ (length & 0xFF)));
    out[8] = 0x00;
    out[9] = static_cast<uint8_t>(length & 0xFF);
    out[10] = static_cast<uint8_t>(length >> 8);
    n = 11;
  }
  if (length > 0) std::memcpy(out + n, data, length);
  n += length;
  const uint16_t crc = core::crc16_arc(out, static_cast<int32_t>(n));
  out[n++] = static_cast<uint8_t>(crc & 0xFF);
  out[n++] = static_cast<uint8_t>(crc >> 8);
  out[n++] = kEndByte;
  return n;
}

DumpBlock dump_block(const uint8_t* reply, size_t n) {
  const bool short_form = reply[9] != 0;
  const size_t offset = short_form ? 13 : 15;
  const size_t available = n >= offset + 3 ? n - 3 - offset : 0;  // up to the CRC
  size_t count = available;
  if (short_form) count = std::min<size_t>(reply[9] >= 3 ? reply[9] - 3u : 0u, available);
  return {offset, count};
}

namespace {

// One dump exchange of a finished request: clear, pause 10 ms, write, pause 100 ms, read up to
// `capacity` bytes (`reply` holds capacity + 1), re-read at most 5 times, 100 ms apart, without
// a time-out of their own (the rest of a dump reply is already on its way), until the CRC
// closes; then validate. `length` is set unless the CRC never closed.
Status exchange_frame(uint32_t channel, std::span<const uint8_t> request, uint8_t* reply,
                      int32_t capacity, int32_t& length, uint32_t timeout_ms) {
  if (const int32_t cleared = core::channel_clear(channel); cleared != 0)
    return static_cast<Status>(cleared);
  core::sleep_ms(kClearPauseMs);
  const Status sent =
      core::channel_write(channel, request.data(), static_cast<int32_t>(request.size()));
  if (!core::ok(sent)) return sent;
  core::sleep_ms(kSendPauseMs);

  timeout_ms = std::max(timeout_ms, core::kLeastReadTimeoutMs);
  int32_t n = 0;
  if (const Status s = core::channel_read(channel, reply, capacity, n, timeout_ms); !core::ok(s))
    return s;
  for (int rereads = 0;
       n < capacity && !crc_closes(reply, static_cast<size_t>(n)) && rereads < kRereads;
       ++rereads) {
    core::sleep_ms(kRereadPauseMs);
    int32_t more = 0;
    if (!core::ok(core::channel_read(channel, reply + n, capacity - n, more, kRereadTimeoutMs)))
      break;
    n += more;
  }
  const Status s = validate_reply(reply, static_cast<size_t>(n), kEndByte);
  if (s != Status::Crc) length = n;
  return s;
}

// One dump exchange: its own frame, a 1024-byte reply, re-reads without a time-out of their own.
Status dump_exchange(uint32_t address, uint32_t channel, std::span<const uint8_t> data,
                     uint8_t* reply, int32_t& length, uint32_t timeout_ms) {
  uint8_t request[kDumpRequestCapacity];
  const size_t size = build_dump_request(address, data.data(), data.size(), request);
  if (size == 0) return Status::DataTooLong;
  return exchange_frame(channel, {request, size}, reply, kDumpReplyCapacity, length, timeout_ms);
}

// Pulls a whole table into `path`: the start command, then next-block commands until a short
// block or a failure ends the dump.
Status dump_to_file(uint32_t address, uint32_t channel, const char* path, uint8_t kind,
                    uint32_t pause_ms, uint32_t timeout_ms) {
  uint8_t reply[kDumpReplyCapacity + 1] = {};
  int32_t n = 0;
  const uint8_t start[] = {kDumpStart, kind};
  if (const Status s = dump_exchange(address, channel, start, reply, n, timeout_ms); !core::ok(s))
    return s;
  if (path == nullptr) return Status::FileOpen;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Status::FileOpen;
  Status result = Status::Ok;
  for (;;) {
    std::memset(reply, 0, sizeof reply);
    if (!core::ok(dump_exchange(address, channel, {&kDumpNext, 1}, reply, n, timeout_ms))) break;
    const DumpBlock block = dump_block(reply, static_cast<size_t>(n));
    if (block.count < kDumpLeastBlock) break;
    if (std::fwrite(reply + block.offset, 1, block.count, file) != block.count) {
      result = Status::FileOpen;
      break;
    }
    if (pause_ms > 0) core::sleep_ms(pause_ms);
  }
  if (std::fclose(file) != 0 && core::ok(result)) result = Status::FileOpen;
  return result;
}

Status m5_to_text(const char* in_path, const char* out_path) {
  if (in_path == nullptr || out_path == nullptr) return Status::FileOpen;
  std::FILE* in = std::fopen(in_path, "rb");
  if (in == nullptr) return Status::FileOpen;
  std::FILE* out = std::fopen(out_path, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return Status::FileOpen;
  }
  Status result = Status::Ok;
  uint8_t record[kM5RecordSize];
  for (;;) {
    const size_t got = std::fread(record, 1, sizeof record, in);
    if (got == 0) break;
    std::memset(record + got, 0, sizeof record - got);  // a short last piece is zero-filled
    char line[kM5LineSize];
    const size_t length = m5_line(record, line);
    if (std::fwrite(line, 1, length, out) != length) {
      result = Status::FileOpen;
      break;
    }
  }
  if (std::ferror(in)) result = Status::FileOpen;
  std::fclose(in);
  if (std::fclose(out) != 0) result = Status::FileOpen;
  return result;
}

}  // namespace
}  // namespace qelta::kac

using namespace qelta;

extern "C" {

QELTA_API int32_t QELTA_CALL kacDump460(int32_t address, int32_t channel, const uint8_t* data,
                                        int32_t length, uint8_t* reply, int32_t* reply_length,
                                        int32_t, uint32_t timeout_ms) {
  const size_t n = length < 0 || data == nullptr ? 0 : static_cast<size_t>(length);
  return core::code(kac::dump_exchange(static_cast<uint32_t>(address),
                                       static_cast<uint32_t>(channel), {data, n}, reply,
                                       *reply_length, timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacDumpLegalCard(int32_t address, int32_t channel, const char* path,
                                              int32_t, uint32_t timeout_ms) {
  return core::code(kac::dump_to_file(static_cast<uint32_t>(address),
                                      static_cast<uint32_t>(channel), path, kac::kLegalCardKind,
                                      kac::kLegalCardBlockPauseMs, timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacM5DumpFile(int32_t address, int32_t channel, const char* path,
                                           int32_t, uint32_t timeout_ms) {
  return core::code(kac::dump_to_file(static_cast<uint32_t>(address),
                                      static_cast<uint32_t>(channel), path, kac::kM5Kind, 0,
                                      timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacM5BinToTxt(const char* dump_path, const char* text_path, int32_t,
                                           int32_t) {
  return core::code(kac::m5_to_text(dump_path, text_path));
}

}  // extern "C"
