#include "reply_targets.h"

#include <cstring>
#include <vector>

#include "core/codecs.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// The flags byte of an input.
constexpr uint8_t kClose = 1;       // make the reply pass its frame's checks
constexpr uint8_t kSerial = 2;      // a serial channel (reads of at most 1280 bytes) instead of TCP
constexpr uint8_t kEmptyFirst = 4;  // the first read gets nothing
constexpr uint8_t kEveryCut = 8;    // the reply arrives in pieces of `cut` bytes, not two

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

// The QV controllers test only the end byte of a reply, not its CRC.
void close_end_byte(Bytes& r) {
  if (!r.empty()) r.back() = 0x03;
}

struct Target {
  void (*close)(Bytes&);
  int32_t (*call)(int32_t channel);
};

void* handle(int32_t channel) { return reinterpret_cast<void*>(static_cast<uintptr_t>(channel)); }

// Output buffers sized exactly as the header documents (reply buffers: capacity + 1), so that
// the sanitizers see any write past them.
const Target kTargets[] = {
    // ---- KAC ----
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
    {close_crc_then_end,
     [](int32_t ch) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, 0x14);  // listen only, other format
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t reply[277];
       int32_t length = 0;  // the default capacity, 276
       return kacPollingCommand(1, 0x20, 0x00, reply, &length, ch, 100);
     }},
    {close_kac,
     [](int32_t ch) {
       uint8_t out[260];
       int32_t count = 0;
       return kacHWReadCommandEX(1, 0x01, nullptr, 0, out, &count, ch, 100);
     }},
    {close_kac,
     [](int32_t ch) {
       uint8_t reply[101];
       int32_t length = 100;
       return kacHWReadCommand(1, 0x01, nullptr, 0, reply, &length, ch, 100);
     }},
    {close_kac,
     [](int32_t ch) {
       const uint8_t data[3] = {1, 2, 3};
       uint8_t reply[277];
       int32_t length = 276;
       return kacHWWriteCommand(1, 0x02, data, 3, reply, &length, ch, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       const uint8_t data[2] = {1, 2};
       uint8_t reply[41];
       int32_t length = 40;
       return kacHWRWCommand(1, 0x03, data, 2, reply, &length, ch, 100);
     }},
    {close_kac_rqf,
     [](int32_t ch) {
       uint8_t reply[301];
       int32_t length = 300;
       return kacHWRWCommandRQF(0x01, 1, 0x01, nullptr, 0, reply, &length, ch, 100);
     }},
    {close_kac,
     [](int32_t ch) {
       uint8_t out[3];
       int32_t count = 0;
       return kacGetAgentCode(1, out, &count, ch, 100);
     }},
    {close_crc_then_end, [](int32_t ch) { return kacRestart(1, ch, 100); }},

    // ---- TKB and KR ----
    {close_crc_then_end,
     [](int32_t ch) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 1, 1, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 0, 0, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 0, 1, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 1, 0, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t reply[201];
       int32_t length = 200, error = 0;
       return ksTKBSet(ch, 1, 0x01, nullptr, 0, reply, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t reply[201];
       int32_t length = 200, error = 0;
       return ksTKBPollingCommand(ch, 1, 0x00, reply, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t reply[201];
       int length = 200, error = 0;
       return ksTKBPollingCommand(handle(ch), 1, 0x00, reply, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t reply[201];
       int32_t length = 200, error = 0;
       return ksTKBRead(ch, reply, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 16, error = 0;
       return ksTKBReadTable(ch, 1, 2, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       const uint8_t request[4] = {0x01, 0x0F, 0x10, 0x00};
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBMatrixReadTable(ch, 1, request, 4, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBQueryUserRecord(ch, 1, 1, 8, "12345678", output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadParamenter(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBGetInfo(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       const uint8_t request[2] = {0x01, 0x02};
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadOtherParamenter(ch, 1, request, 2, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadPollingID(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       int32_t value = 0, error = 0;
       return ksTKBReadPollingIDTimeout(ch, 1, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       int32_t value = 0, error = 0;
       return ksTKBReadAnti(ch, 1, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBSearchDevice(ch, 1, 1, 2, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadDeviceType(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadDevice(ch, 1, 1, 2, 3, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       char date[14], time[9];
       int32_t error = 0;
       return ksTKBReadTime(ch, 1, date, time, &error, 100);
     }},
    {close_crc_then_end, [](int32_t ch) { return ksTKBRestart(ch, 1, 100); }},
    {close_crc_then_end,
     [](int32_t ch) {
       int32_t value = 0, error = 0;
       return krReadRelayStatus(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       int32_t value = 0, error = 0;
       return krReadSensorStatus(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       int32_t value = 0, error = 0;
       return krReadReaderStatus(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       int32_t value = 0, error = 0;
       return krReadMiare(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       uint8_t output[49];
       int32_t error = 0;
       return krReadInfo(ch, 1, 1, 2, output, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch) {
       char date[14], time[9];
       int32_t error = 0;
       return krReadTime(ch, 1, 1, 2, date, time, &error, 100);
     }},

    // ---- QV ----
    {close_end_byte,
     [](int32_t ch) {
       static char records[72 * 255];
       int32_t count = 0, error = 0;
       return ksQVPolling(ch, 1, 0x00, records, &count, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       uint8_t data[1] = {0};
       uint8_t reply[201];
       int32_t length = 200, error = 0;
       return ksQVSet(handle(ch), 1, 0x02, data, 1, reply, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       uint8_t out[27];
       int32_t length = 0, error = 0;
       return ksQVGetInfo(ch, 1, out, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       const uint32_t key[3] = {1, 2, 3};
       uint8_t out[115];
       int32_t length = 0, error = 0;
       return ksQVQueryAuthorization(ch, 1, key, out, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       uint8_t buffer[267] = {0x01, 0x02, 0x10, 0x00};
       int32_t length = 4, error = 0;
       return ksQVReadTable(ch, 1, buffer, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       uint8_t buffer[227] = {1, 2, 3, 4};
       int32_t length = 0, error = 0;
       return ksQVMatrixReadTable(ch, 1, 2, buffer, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       uint8_t buffer[267] = {0x01, 0x02};
       int32_t length = 2, error = 0;
       return ksQVReadParameter(ch, 1, buffer, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       uint8_t out[27];
       int32_t length = 0, error = 0;
       return ksQVReadDeviceInfo(ch, 1, out, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       char date[14], time[9];
       int32_t error = 0;
       return ksQVGetTime(ch, 1, date, time, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch) {
       const uint8_t data[2] = {1, 2};
       const int32_t data_length = 2;
       uint8_t out[227];
       int32_t length = 0, error = 0;
       return ksQVSub(ch, 1, 0x20, data, &data_length, out, &length, &error, 100);
     }},

    // ---- DLM ----
    {close_end_then_crc,
     [](int32_t ch) {
       static DlmPollRecord records[40];
       int32_t count = 0;
       return dlmPollingDLM(ch, 1, 0, records, &count, 0, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       uint8_t reply[257];
       int32_t length = 0;  // the polling default, 256
       return dlmPollingCommand(ch, 1, 0, reply, &length, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       uint8_t out[254];
       int32_t length = 0;
       return dlmHWReadCommandEX(ch, 1, 0x04, nullptr, 0, out, &length, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       uint8_t reply[61];
       int32_t length = 60;
       return dlmHWReadCommand(ch, 1, 0x04, nullptr, 0, reply, &length, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       const uint8_t data[2] = {1, 2};
       uint8_t reply[277];
       int32_t length = 0;  // the default, 276
       return dlmHWWriteCommand(ch, 1, 0x04, data, 2, reply, &length, 100);
     }},
    {close_end_then_crc, [](int32_t ch) { return dlmRestart(ch, 1, 100); }},
    {close_end_then_crc,
     [](int32_t ch) {
       int32_t status = 0;
       return dlmGetStatus(ch, 1, &status, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       uint8_t release_code[10];
       return dlmGetReleaseCode(ch, 1, release_code, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       int32_t value = 0;
       return dlmGetDuplexTime(ch, 1, &value, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       int32_t value = 0;
       return dlmGetFingersSecurity(ch, 1, &value, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       int32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
       return dlmGetReadCardParameter(ch, 1, &p1, &p2, &p3, &p4, &p5, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       int32_t first = 0, second = 0;
       return dlmGetFingerParameter(ch, 1, &first, &second, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch) {
       uint8_t templ[386];
       int32_t length = 0;
       return dlm57MFFingerGet(ch, 1, templ, &length, 100);
     }},

    // ---- ZWL and BLX ----
    {announce_length,
     [](int32_t ch) {
       uint8_t buffer[513];
       int32_t length = 512;
       uint32_t error = 0;
       return ksZWLRead(ch, buffer, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t reply[41];
       int32_t length = 40;  // shorter than many frames: the rest is read and dropped
       uint32_t error = 0;
       return ksZWLSet(ch, 0x0106, nullptr, 0, reply, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[16];
       int32_t count = 16;
       uint32_t error = 0;
       return ksZWLReadTable(ch, 6, out, &count, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       static uint8_t out[3841];
       int32_t count = 3841;
       uint32_t error = 0;
       return ksZWLReadTable(ch, 1, out, &count, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[115];
       int32_t length = 0;
       uint32_t error = 0;
       return ksQueryUserRecord(ch, 1, 8, "12345678", out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksGetZWLInfo(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksReadParamenter(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksGetDeivePollingID(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       int32_t value = 0;
       uint32_t error = 0;
       return ksGetZWLPollingTimeout(ch, &value, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksSearchZWLDevice(ch, 1, 2, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksGetZWLDeviceType(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       char date[14], time[9];
       uint32_t error = 0;
       return ksReadZWLDateTime(ch, date, time, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksReadDevice(ch, 1, 2, 3, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksBLXAlarmGetStatus(ch, 1, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch) {
       uint32_t error = 0;
       return ksLoginZWL(ch, 0, "secret", &error, 100);
     }},
};

// The first input byte chooses the target.
static_assert(sizeof kTargets / sizeof kTargets[0] <= 256);

}  // namespace

size_t target_count() { return sizeof kTargets / sizeof kTargets[0]; }

int32_t run_reply(const uint8_t* input, size_t size) {
  if (size < 3) return QELTA_ERR_NO_DATA;
  const Target& target = kTargets[input[0] % target_count()];
  const uint8_t flags = input[1], cut = input[2];
  Bytes reply(input + 3, input + size);
  if (flags & kClose) target.close(reply);
  test::ScriptedChannel channel((flags & kSerial) ? test::ScriptedChannel::Serial
                                                  : test::ScriptedChannel::Socket);
  if (flags & kEmptyFirst) channel.nothing();
  std::vector<size_t> cuts{cut};
  if ((flags & kEveryCut) && cut > 0)
    for (size_t at = 2u * cut; at < reply.size(); at += cut) cuts.push_back(at);
  channel.reply_in_pieces(reply, cuts);
  return target.call(static_cast<int32_t>(channel.id()));
}

}  // namespace qelta::fuzz
