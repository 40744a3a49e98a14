// Dump readers: the dump transaction, the two drivers that pull a whole table into a file, and
// the conversion of an M5 record dump to text.
#include "kac/dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/c_args.h"
#include "core/clock.h"
#include "core/exchange.h"
#include "core/trace.h"
#include "kac/frame.h"
#include "kac/records.h"
#include "qelta.h"
#include "qelta/codecs.h"

namespace qelta::kac {

using core::Status;

namespace {

constexpr size_t kShortLimit = 256;
constexpr uint32_t kLegalCardBlockPauseMs = 200;

constexpr uint8_t kDumpStart = 0x01, kDumpNext = 0x02;
constexpr uint8_t kLegalCardKind = 0x01, kM5Kind = 0x02;

}  // namespace

size_t build_dump_request(uint32_t address, const uint8_t* data, size_t length, uint8_t out[kDumpRequestCapacity]) {
  if (length > kDumpDataLimit) return 0;
  std::memset(out, 0, kDumpRequestCapacity);
  out[0] = kStartByte;
  out[1] = 0x00;
  core::put_le16(out + 2, address);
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
  core::put_le16(out + n, crc);
  n += 2;
  out[n++] = kEndByte;
  return n;
}

DumpBlock dump_block(const uint8_t* reply, size_t n) {
  // A dump reply: byte 9 the short-form length L (0 marks the long form); the payload starts at
  // 10 (short) or 12 (long) and holds three bytes before the block; CRC and end byte close it.
  constexpr size_t kLengthAt = 9, kShortBlockAt = 13, kLongBlockAt = 15, kTrailer = 3;
  constexpr size_t kShortLengthBeforeBlock = 3;  // the payload bytes before the block
  const uint8_t length = reply[kLengthAt];
  const bool short_form = length != 0;
  const size_t offset = short_form ? kShortBlockAt : kLongBlockAt;
  const size_t available = n >= offset + kTrailer ? n - kTrailer - offset : 0;
  size_t count = available;
  if (short_form)
    count = std::min<size_t>(length >= kShortLengthBeforeBlock ? length - kShortLengthBeforeBlock : 0u, available);
  return {offset, count};
}

namespace {

constexpr core::MissingBytes missing = core::until_closed<crc_closes>;

// A dump reply: pauses as the other KAC exchanges, up to 5 re-reads 100 ms apart that take only
// what has already arrived (the rest of a dump reply is on its way once it starts), until the
// CRC closes.
constexpr core::ExchangePolicy kDumpPolicy{.clear_pause_ms = 10,
                                           .write_pause_ms = 100,
                                           .rereads = 5,
                                           .reread_pause_ms = 100,
                                           .reread_timeout = core::RereadTimeout::None,
                                           .missing = missing};

// One dump exchange: its own frame, a 1024-byte reply, re-reads without a time-out of their own.
Status dump_exchange(uint32_t channel, uint32_t address, std::span<const uint8_t> data, uint8_t* reply, int32_t& length,
                     uint32_t timeout_ms) {
  const core::TraceFamily family(QELTA_FAMILY_KAC);
  uint8_t request[kDumpRequestCapacity];
  const size_t size = build_dump_request(address, data.data(), data.size(), request);
  if (size == 0) return Status::DataTooLong;
  const core::Received r = core::exchange(
      channel, kDumpPolicy, [&] { return std::span<const uint8_t>(request, size); }, reply, kDumpReplyCapacity,
      timeout_ms);
  // As every KAC reply: the length is reported once the CRC closed.
  constexpr core::Judge kJudge{.closes = crc_closes};
  return core::judge(kJudge, r, {reply, kDumpReplyCapacity, &length},
                     [](const uint8_t* bytes, size_t count) { return validate_reply(bytes, count, kEndByte); });
}

// Pulls a whole table into `path`: the start command, then next-block commands until a short
// block or a failure ends the dump.
Status dump_to_file(uint32_t address, uint32_t channel, const char* path, uint8_t kind, uint32_t pause_ms,
                    uint32_t timeout_ms) {
  if (path == nullptr) return Status::FileOpen;  // no file to write: nothing is sent
  uint8_t reply[kDumpReplyCapacity + 1] = {};
  int32_t n = 0;
  const uint8_t start[] = {kDumpStart, kind};
  if (const Status s = dump_exchange(channel, address, start, reply, n, timeout_ms); !core::ok(s)) return s;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Status::FileOpen;
  Status result = Status::Ok;
  for (;;) {
    std::memset(reply, 0, sizeof reply);
    if (!core::ok(dump_exchange(channel, address, {&kDumpNext, 1}, reply, n, timeout_ms))) break;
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

QELTA_API int32_t QELTA_CALL kacDump460(int32_t address, int32_t channel, const uint8_t* data, int32_t length,
                                        uint8_t* reply, int32_t* reply_length, int32_t, uint32_t timeout_ms) {
  if (!core::outputs_present(reply, reply_length)) return QELTA_ERR_MISSING_OUTPUT;
  if (!core::data_present(data, length)) return QELTA_ERR_DATA_TOO_LONG;
  const size_t n = length < 0 ? 0 : static_cast<size_t>(length);
  return core::code(kac::dump_exchange(core::channel_arg(channel), core::unsigned_arg(address), {data, n}, reply,
                                       *reply_length, timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacDumpLegalCard(int32_t address, int32_t channel, const char* path, int32_t,
                                              uint32_t timeout_ms) {
  return core::code(kac::dump_to_file(core::unsigned_arg(address), core::channel_arg(channel), path,
                                      kac::kLegalCardKind, kac::kLegalCardBlockPauseMs, timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacM5DumpFile(int32_t address, int32_t channel, const char* path, int32_t,
                                           uint32_t timeout_ms) {
  return core::code(
      kac::dump_to_file(core::unsigned_arg(address), core::channel_arg(channel), path, kac::kM5Kind, 0, timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacM5BinToTxt(const char* dump_path, const char* text_path, int32_t, int32_t) {
  return core::code(kac::m5_to_text(dump_path, text_path));
}

}  // extern "C"
