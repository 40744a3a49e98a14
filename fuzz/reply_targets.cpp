#include "reply_targets.h"

#include <cstring>
#include <vector>

#include "core/codecs.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// CRC over everything before it, then the end byte (the TKB and KAC reply layout).
void close_crc_then_end(Bytes& r) {
  if (r.size() < 4) return;
  const size_t n = r.size();
  const uint16_t crc = core::crc16_arc(r.data(), static_cast<int32_t>(n - 3));
  r[n - 3] = static_cast<uint8_t>(crc);
  r[n - 2] = static_cast<uint8_t>(crc >> 8);
  r[n - 1] = 0x03;
}

// KAC replies: header bytes 3..5 of 0 are taken as they stand (not descrambled).
void close_kac(Bytes& r) {
  if (r.size() < 6) return;
  r[3] = r[4] = r[5] = 0;
  close_crc_then_end(r);
}

// RQF replies start with 0x91.
void close_kac_rqf(Bytes& r) {
  if (r.size() < 6) return;
  r[0] = 0x91;
  close_kac(r);
}

// End byte, then the CRC over everything before it (the DLM reply layout).
void close_end_then_crc(Bytes& r) {
  if (r.size() < 4) return;
  const size_t n = r.size();
  r[n - 3] = 0x03;
  const uint16_t crc = core::crc16_arc(r.data(), static_cast<int32_t>(n - 2));
  r[n - 2] = static_cast<uint8_t>(crc);
  r[n - 1] = static_cast<uint8_t>(crc >> 8);
}

// The ZWL header announces the data that follows.
void announce_length(Bytes& r) {
  if (r.size() < 12) return;
  const uint32_t n = static_cast<uint32_t>(r.size() - 12);
  for (int i = 0; i < 4; ++i) r[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

struct Target {
  void (*close)(Bytes&);
  int32_t (*call)(int32_t channel);
};

// Output buffers sized as the header documents, each with a guard byte the sanitizers watch.
const Target kTargets[] = {
    {close_crc_then_end,
     [](int32_t ch) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, 1);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, 2);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, 3);
     }},
    {close_kac,
     [](int32_t ch) {
       uint8_t out[260];
       int32_t count = 0;
       return kacHWReadCommandEX(1, 0x01, nullptr, 0, out, &count, ch, 100);
     }},
    {close_kac_rqf,
     [](int32_t ch) {
       uint8_t reply[301];
       int32_t length = 300;
       return kacHWRWCommandRQF(0x01, 1, 0x01, nullptr, 0, reply, &length, ch, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 1, 1, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       char date[14], time[9];
       int32_t error = 0;
       return ksTKBReadTime(ch, 1, date, time, &error, 100);
     }},
    {[](Bytes& r) { if (!r.empty()) r.back() = 0x03; },
     [](int32_t ch) {
       static char records[72 * 255];
       int32_t count = 0, error = 0;
       return ksQVPolling(ch, 1, 0x00, records, &count, &error, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       static DlmPollRecord records[40];
       int32_t count = 0;
       return dlmPollingDLM(ch, 1, 0, records, &count, 0, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       uint8_t out[277];
       int32_t length = 0;
       return dlmHWReadCommandEX(ch, 1, 0x04, nullptr, 0, out, &length, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t buffer[513];
       int32_t length = 512;
       uint32_t error = 0;
       return ksZWLRead(ch, buffer, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[16];
       int32_t count = 16;
       uint32_t error = 0;
       return ksZWLReadTable(ch, 6, out, &count, &error, 100);
     }},
};

}  // namespace

size_t target_count() { return sizeof kTargets / sizeof kTargets[0]; }

int32_t run_reply(const uint8_t* input, size_t size) {
  if (size < 3) return QELTA_ERR_NO_DATA;
  const Target& target = kTargets[input[0] % target_count()];
  Bytes reply(input + 3, input + size);
  if (input[1] & 1) target.close(reply);
  test::ScriptedChannel channel(test::ScriptedChannel::Socket);
  channel.reply_in_pieces(reply, {input[2]});
  return target.call(static_cast<int32_t>(channel.id()));
}

}  // namespace qelta::fuzz
