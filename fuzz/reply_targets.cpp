/*
 * Turns one fuzz input into a device reply and hands it to one export picked from a table. Each
 * entry pairs a closer, which puts the checksum, length or end byte of that reply's frame right,
 * with a lambda that calls the export on buffers of chosen sizes. run_reply copies the reply
 * bytes, runs the closer if the flags ask for it, queues the result on a scripted channel and
 * calls the lambda with that channel's id. V2T replies also depend on a session key held outside
 * the table, so the closer and the session must use the same settings.
 */
#include "reply_targets.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/channel_table.h"
#include "dlm/v2t/camellia.h"
#include "dlm/v2t/derivation.h"
#include "dlm/v2t/session_key.h"
#include "qelta.h"
#include "qelta/codecs.h"
#include "support/scripted.h"

namespace qelta::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// CRC over everything before it, then the end byte (the TKB and KAC reply layout).
void close_crc_then_end(Bytes& r) {
  // Three bytes go to the CRC and the end byte, and at least one must remain for the CRC to cover.
  // A shorter reply stays as the input gave it.
  if (r.size() < 4) return;
  const size_t n = r.size();
  // The CRC leaves out its own two bytes and the end byte. In a 10-byte reply it covers bytes 0 to
  // 6, its low byte goes to 7, its high byte to 8 and 0x03 to 9.
  const uint16_t crc = core::crc16_arc(r.data(), static_cast<int32_t>(n - 3));
  r[n - 3] = static_cast<uint8_t>(crc);
  r[n - 2] = static_cast<uint8_t>(crc >> 8);
  r[n - 1] = 0x03;
}

// KAC replies: header bytes 3..5 of 0 are taken as they stand (not descrambled).
void close_kac(Bytes& r) {
  if (r.size() < 6) return;
  // Zeroed before the CRC is taken, because in a reply of 9 bytes or more these three lie in the
  // part it covers. Zeroing them afterwards would spoil the checksum.
  r[3] = r[4] = r[5] = 0;
  close_crc_then_end(r);
}

// RQF replies start with 0x91.
void close_kac_rqf(Bytes& r) {
  // The same limit as in close_kac, tested here as well so that a short reply is left wholly alone
  // and an empty one is not indexed. The start byte must be in place before close_kac computes the
  // CRC over it.
  if (r.size() < 6) return;
  r[0] = 0x91;
  close_kac(r);
}

// End byte, then the CRC over everything before it (the DLM reply layout).
void close_end_then_crc(Bytes& r) {
  if (r.size() < 4) return;
  const size_t n = r.size();
  // Here the end byte comes before the CRC and is covered by it, so it must be written first. In
  // an 8-byte reply 0x03 goes to byte 5, the CRC covers bytes 0 to 5, and its low and high bytes
  // go to 6 and 7.
  r[n - 3] = 0x03;
  const uint16_t crc = core::crc16_arc(r.data(), static_cast<int32_t>(n - 2));
  r[n - 2] = static_cast<uint8_t>(crc);
  r[n - 1] = static_cast<uint8_t>(crc >> 8);
}

// The RF-SIM reply: Q at offset 2 counts the bytes from offset 3 to the XOR byte, then 03.
void close_rfsim(Bytes& r) {
  if (r.size() < 5) return;
  const size_t n = r.size();
  // Five bytes are not counted: the three up to and including Q, the XOR byte and the end byte. A
  // 10-byte reply gets Q = 5, which covers bytes 3 to 7, with the XOR at 8 and 03 at 9. Q is a
  // single byte, so 300 bytes give 295, stored as 39.
  r[2] = static_cast<uint8_t>(n - 5);
  // The XOR runs over the count stored in Q, not over n - 5, so it agrees with what the reply
  // announces. Q is never larger than n - 5, which keeps the read inside the vector.
  r[n - 2] = core::xor_checksum(r.data() + 3, static_cast<int32_t>(r[2]));
  r[n - 1] = 0x03;
}

// The ZWL header: the four fixed bytes, and the length of the data that follow.
void announce_length(Bytes& r) {
  if (r.size() < 12) return;
  r[0] = 0x02;
  r[1] = 0x19;
  r[2] = 0x91;
  r[3] = 0x07;
  // The 12 header bytes are not counted. The length goes low byte first into bytes 4 to 7: a
  // 300-byte reply has 288 bytes of data, 0x120, written as 20 01 00 00. Bytes 8 to 11 keep what
  // the input gave.
  const uint32_t n = static_cast<uint32_t>(r.size() - 12);
  for (int i = 0; i < 4; ++i) r[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

// The QV controllers test only the end byte of a reply, not its CRC.
void close_end_byte(Bytes& r) {
  // back() on an empty vector is undefined, hence the test.
  if (!r.empty()) r.back() = 0x03;
}

// V2T replies travel enciphered under the session key. Every V2T target runs under the key of
// the default settings; a closed reply is the input taken as the reader's plain reply (a result
// of 00 or 01, a length field of 0 one time in two), enciphered in whole blocks with that key.
void start_v2t_session() {
  using dlm::v2t::kDefaultDerivation;
  // The seed block is one value repeated. encipher_v2t derives its key from the same seed and
  // permutation, so the two must change together; otherwise the library would decipher the closed
  // replies into noise.
  const Bytes seed(dlm::v2t::kSeedBlockSize, kDefaultDerivation.seed_value);
  dlm::v2t::start_session(seed.data(), kDefaultDerivation.permutation);
}

// Works in place and may lengthen the reply, so any change to the plain bytes has to be made
// before this call.
void encipher_v2t(Bytes& r) {
  using dlm::v2t::kDefaultDerivation;
  // Derived once, on the first call, and kept for the life of the process. The settings are
  // constants, so there is no need to derive the key again for each input.
  static const auto cipher = [] {
    const Bytes seed(dlm::v2t::kSeedBlockSize, kDefaultDerivation.seed_value);
    return dlm::v2t::CamelliaEcb::make(dlm::v2t::derive_key(seed.data(), kDefaultDerivation.permutation));
  }();
  // The cipher takes whole 16-byte blocks, so the reply is rounded up and filled with zeros: 3
  // bytes become 16, 16 stay 16 and 17 become 32.
  r.resize((r.size() + 15) / 16 * 16, 0x00);
  cipher->encipher(r.data(), r.data(), r.size() / 16);
}

void close_v2t(Bytes& r) {
  // Bytes 0 to 2 are altered below, so a reply without all three is passed on as it is, not even
  // enciphered.
  if (r.size() < 3) return;
  r[0] %= 2;
  // An even byte 1 clears both length bytes: 06 12 becomes 00 00, while 07 12 stays. The input
  // thus decides between an empty reply and an arbitrary length that need not match the bytes
  // present.
  if (r[1] % 2 == 0) r[1] = r[2] = 0;
  encipher_v2t(r);
}

// The template reply's header, one time in two.
void close_v2t_template(Bytes& r) {
  if (r.size() < 4) return;
  // An odd byte 1 leaves the plain header as the input gave it, so that the rejecting paths of the
  // template decoder are tried too.
  if (r[1] % 2 == 0) {
    r[0] = 0x00;
    r[1] = 0x02;
    r[2] = 0x1D;
    r[3] = 0x00;
    // Only ever lengthens the reply. 544 is 34 whole blocks, so encipher_v2t adds nothing to it,
    // while a 600-byte reply keeps its length here and is padded to 608 there.
    r.resize(std::max<size_t>(r.size(), 544), 0x00);  // the whole template reply
  }
  encipher_v2t(r);
}

// `arg`, the input's fourth byte, stands for a caller's choice: a reply capacity, a count wanted,
// a record format.
struct Target {
  // Runs only when the input sets kClose. It edits the reply in place and may change its size; a
  // reply too short for the frame is left as it is.
  void (*close)(Bytes&);
  // The lambdas in the table capture nothing, which lets them convert to this plain function
  // pointer. Whatever a call needs must therefore come from the two parameters or be made inside
  // the lambda.
  int32_t (*call)(int32_t channel, uint8_t arg);
};

// For the exports that take the channel as a pointer. Going through uintptr_t first brings the
// number to pointer width; the result is only a number in disguise and must not be dereferenced.
void* handle(int32_t channel) { return reinterpret_cast<void*>(static_cast<uintptr_t>(channel)); }

// A buffer of exactly `size` bytes on the heap, where the sanitizers see a step past its end
// (also for size 0).
struct Buffer {
  // The parentheses after the array zero it, so no run sees leftovers of an earlier one. For size
  // 0, new still returns a non-null pointer, at which not even one byte may be read or written.
  explicit Buffer(size_t size) : bytes(new uint8_t[size]()) {}
  uint8_t* data() const { return bytes.get(); }
  std::unique_ptr<uint8_t[]> bytes;
};

// A reply buffer for the capacity `arg` chooses (0: the export's default): capacity + 1 bytes, and
// at least `least`.
struct ReplyBuffer {
  // `length` takes `arg` unchanged, while the allocation follows the capacity it stands for. With
  // a default of 276, arg 0 passes length 0 and allocates 277 bytes, and arg 10 passes 10 and
  // allocates 11. The buffer has to match the export's own default, or a correct write for arg 0
  // would be reported as an overrun.
  ReplyBuffer(uint8_t arg, int32_t default_capacity, size_t least = 0)
      : length(arg), buffer(std::max(static_cast<size_t>(arg == 0 ? default_capacity : arg) + 1, least)) {}
  int32_t length;
  Buffer buffer;
};

// Output buffers sized exactly as the header documents (reply buffers: capacity + 1), so that
// the sanitizers see any write past them.
const Target kTargets[] = {
    // ---- KAC ----
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       // Static, as in the other polling targets, to keep a large array off the stack. Its
       // contents survive from run to run, so nothing may rely on the records being zero.
       static KacPollRecord records[255];
       int32_t count = 0;
       // The last argument is the record format. Three entries fix it at 1, 2 and 3, so that
       // choosing the entry is enough to reach that decoder; the fourth takes it from `arg` and so
       // also tries values outside those.
       return kacPolling(1, 0x20, records, &count, ch, 100, 1);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, 2);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, 3);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       static KacPollRecord records[255];
       int32_t count = 0;
       return kacPolling(1, 0x20, records, &count, ch, 100, arg);  // any format, listen only or not
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 276);
       return kacPollingCommand(1, 0x20, 0x00, r.buffer.data(), &r.length, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       uint8_t out[260];
       int32_t count = 0;
       return kacHWReadCommandEX(1, 0x01, nullptr, 0, out, &count, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 276);
       return kacHWReadCommand(1, 0x01, nullptr, 0, r.buffer.data(), &r.length, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t arg) {
       const uint8_t data[3] = {1, 2, 3};
       ReplyBuffer r(arg, 276);
       return kacHWWriteCommand(1, 0x02, data, 3, r.buffer.data(), &r.length, ch, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       const uint8_t data[2] = {1, 2};
       ReplyBuffer r(arg, 276);
       return kacHWRWCommand(1, 0x03, data, 2, r.buffer.data(), &r.length, ch, 100);
     }},
    {close_kac_rqf,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 276);
       return kacHWRWCommandRQF(0x01, 1, 0x01, nullptr, 0, r.buffer.data(), &r.length, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       uint8_t out[3];
       int32_t count = 0;
       return kacGetAgentCode(1, out, &count, ch, 100);
     }},
    {close_crc_then_end, [](int32_t ch, uint8_t) { return kacRestart(1, ch, 100); }},

    // ---- KAC67, JXT and WVK ----
    {close_kac,
     [](int32_t ch, uint8_t) {
       static Kac67PollRecord records[255];
       int32_t count = 0;
       return kac67Polling(1, 0x20, records, &count, ch, 100, 0);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       static JxtPollRecord records[255];
       int32_t count = 0;
       return ksJXTPolling(ch, 1, 0x20, records, &count, 0, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t arg) {
       static WvkPollRecord records[255];
       int32_t count = 0, extra = 0;
       return wvkPolling(1, 0x20, records, &count, ch, 100, arg % 2, &extra);  // both digit modes
     }},
    {close_kac,
     [](int32_t ch, uint8_t arg) {
       // Gives 0 to 69: arg 64 asks for 64, 69 for 69 and 70 for 0 again. The buffer has exactly
       // that many bytes, so with a count of 0 a single byte written is already caught.
       const int32_t count = arg % 70;  // around the 64 a read serves
       Buffer out(static_cast<size_t>(count));
       int32_t length = 0;
       return kac67GetEEData(1, out.data(), &length, 1, 0x10, count, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       char text[17];
       return kac67GetVersion(1, text, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       char date[10], time[7];
       return kac67GetDateTime(1, date, time, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       int32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
       return kac67GetReadCardParameter(1, &p1, &p2, &p3, &p4, &p5, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       int32_t word = 0;
       return kac67GetSensor(1, &word, ch, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       uint8_t first = 0, second = 0;
       return ksJXTReadIO(ch, 1, &first, &second, 0, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       Buffer out(262);
       int32_t length = 0;
       return ksJXTReadParamenter(ch, 1, out.data(), &length, 0, 100);
     }},
    {close_kac,
     [](int32_t ch, uint8_t) {
       uint8_t state = 0;
       Buffer power(10);
       return ksJXTReadPower(ch, 1, &state, power.data(), 0, 100);
     }},
    // ---- TKB and KR ----
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       // This entry and the next three pass the four combinations of 1 and 0 for the two arguments
       // before the error, so each combination can be reached whatever `arg` holds.
       return ksTKBPolling(ch, 1, 0x00, records, &count, 1, 1, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 0, 0, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 0, 1, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       static char records[70 * 255];
       int32_t count = 0, error = 0;
       return ksTKBPolling(ch, 1, 0x00, records, &count, 1, 0, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       // Only arg 0 allocates the full 65601 bytes. Any other value gives between 2 and 256, so
       // most inputs try a caller whose buffer is smaller than the reply.
       ReplyBuffer r(arg, 65600);
       int32_t error = 0;
       return ksTKBSet(ch, 1, 0x01, nullptr, 0, r.buffer.data(), &r.length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 65600);
       int32_t error = 0;
       return ksTKBPollingCommand(ch, 1, 0x00, r.buffer.data(), &r.length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 65600);
       int error = 0;
       // The same name as in the entry before, but called with a pointer, which selects the
       // overload that takes a handle.
       return ksTKBPollingCommand(handle(ch), 1, 0x00, r.buffer.data(), &r.length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       // The floor of 4 matters for arg 1 and 2, which would otherwise give buffers of 2 and 3
       // bytes. `length` still tells the export 1 or 2.
       ReplyBuffer r(arg, 65600, 4);
       int32_t error = 0;
       return ksTKBRead(ch, r.buffer.data(), &r.length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t arg) {
       uint8_t output[255];
       // The count wanted goes in through `length`. A byte is at most 255, so even the largest
       // request fits the output array.
       int32_t length = arg, error = 0;
       return ksTKBReadTable(ch, 1, 2, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       const uint8_t request[4] = {0x01, 0x0F, 0x10, 0x00};
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBMatrixReadTable(ch, 1, request, 4, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBQueryUserRecord(ch, 1, 1, 8, "12345678", output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadParamenter(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBGetInfo(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       const uint8_t request[2] = {0x01, 0x02};
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadOtherParamenter(ch, 1, request, 2, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadPollingID(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       int32_t value = 0, error = 0;
       return ksTKBReadPollingIDTimeout(ch, 1, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       int32_t value = 0, error = 0;
       return ksTKBReadAnti(ch, 1, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBSearchDevice(ch, 1, 1, 2, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadDeviceType(ch, 1, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[255];
       int32_t length = 0, error = 0;
       return ksTKBReadDevice(ch, 1, 1, 2, 3, output, &length, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       char date[14], time[9];
       int32_t error = 0;
       return ksTKBReadTime(ch, 1, date, time, &error, 100);
     }},
    {close_crc_then_end, [](int32_t ch, uint8_t) { return ksTKBRestart(ch, 1, 100); }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       int32_t value = 0, error = 0;
       return krReadRelayStatus(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       int32_t value = 0, error = 0;
       return krReadSensorStatus(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       int32_t value = 0, error = 0;
       return krReadReaderStatus(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       int32_t value = 0, error = 0;
       return krReadMiare(ch, 1, 1, 2, &value, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       uint8_t output[49];
       int32_t error = 0;
       return krReadInfo(ch, 1, 1, 2, output, &error, 100);
     }},
    {close_crc_then_end,
     [](int32_t ch, uint8_t) {
       char date[14], time[9];
       int32_t error = 0;
       return krReadTime(ch, 1, 1, 2, date, time, &error, 100);
     }},

    // ---- QV ----
    {close_end_byte,
     [](int32_t ch, uint8_t) {
       static char records[72 * 255];
       int32_t count = 0, error = 0;
       return ksQVPolling(ch, 1, 0x00, records, &count, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t arg) {
       uint8_t data[1] = {0};
       ReplyBuffer r(arg, 65600);
       int32_t error = 0;
       return ksQVSet(handle(ch), 1, 0x02, data, 1, r.buffer.data(), &r.length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t) {
       uint8_t out[27];
       int32_t length = 0, error = 0;
       return ksQVGetInfo(ch, 1, out, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t) {
       const uint32_t key[3] = {1, 2, 3};
       uint8_t out[115];
       int32_t length = 0, error = 0;
       return ksQVQueryAuthorization(ch, 1, key, out, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t arg) {
       uint8_t buffer[267] = {0x01, 0x02, 0x10, 0x00};
       // The one buffer carries the request in and the reply out, and `length` goes in as the
       // request's size, 0 to 244: arg 250 gives 5. Beyond the four bytes set above, the request
       // is zeros.
       int32_t length = arg % 245, error = 0;  // the request bytes in the buffer
       return ksQVReadTable(ch, 1, buffer, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t arg) {
       // The buffer holds the request's 2 bytes per entry and then the reply data.
       Buffer buffer(std::max<size_t>(227, 2u * arg));
       int32_t length = 0, error = 0;
       // `arg` is the number of entries. Up to 113 they need at most 226 bytes and the buffer
       // stays at 227; 114 raises it to 228 and 255 to 510.
       return ksQVMatrixReadTable(ch, 1, arg, buffer.data(), &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t) {
       uint8_t buffer[267] = {0x01, 0x02};
       // Goes in as the number of request bytes set in the buffer, so it must follow any change to
       // the initializer above.
       int32_t length = 2, error = 0;
       return ksQVReadParameter(ch, 1, buffer, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t) {
       uint8_t out[27];
       int32_t length = 0, error = 0;
       return ksQVReadDeviceInfo(ch, 1, out, &length, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t) {
       char date[14], time[9];
       int32_t error = 0;
       return ksQVGetTime(ch, 1, date, time, &error, 100);
     }},
    {close_end_byte,
     [](int32_t ch, uint8_t arg) {
       // The request is sized exactly as well, so that reading past the caller's data is caught,
       // not just writing past the output. With arg 0 the pointer is valid but has no bytes behind
       // it.
       const Buffer data(arg);
       const int32_t data_length = arg;
       uint8_t out[227];
       int32_t length = 0, error = 0;
       return ksQVSub(ch, 1, 0x20, data.data(), &data_length, out, &length, &error, 100);
     }},

    // ---- DLM ----
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       static DlmPollRecord records[40];
       int32_t count = 0;
       return dlmPollingDLM(ch, 1, 0, records, &count, 0, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 256);
       return dlmPollingCommand(ch, 1, 0, r.buffer.data(), &r.length, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       uint8_t out[254];
       int32_t length = 0;
       return dlmHWReadCommandEX(ch, 1, 0x04, nullptr, 0, out, &length, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 276);
       return dlmHWReadCommand(ch, 1, 0x04, nullptr, 0, r.buffer.data(), &r.length, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t arg) {
       const uint8_t data[2] = {1, 2};
       ReplyBuffer r(arg, 276);
       return dlmHWWriteCommand(ch, 1, 0x04, data, 2, r.buffer.data(), &r.length, 100);
     }},
    {close_end_then_crc, [](int32_t ch, uint8_t) { return dlmRestart(ch, 1, 100); }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       int32_t status = 0;
       return dlmGetStatus(ch, 1, &status, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       uint8_t release_code[10];
       return dlmGetReleaseCode(ch, 1, release_code, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       int32_t value = 0;
       return dlmGetDuplexTime(ch, 1, &value, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       int32_t value = 0;
       return dlmGetFingersSecurity(ch, 1, &value, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       int32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
       return dlmGetReadCardParameter(ch, 1, &p1, &p2, &p3, &p4, &p5, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       int32_t first = 0, second = 0;
       return dlmGetFingerParameter(ch, 1, &first, &second, 100);
     }},
    {close_end_then_crc,
     [](int32_t ch, uint8_t) {
       uint8_t templ[386];
       int32_t length = 0;
       return dlm57MFFingerGet(ch, 1, templ, &length, 100);
     }},

    // ---- RF-SIM cards ----
    {close_rfsim,
     [](int32_t ch, uint8_t arg) {
       const uint8_t payload[4] = {0xA2, 0x33, 0x00, 0x84};
       ReplyBuffer r(arg, 276);
       return dlmRFSIMHWWriteCommand(ch, 1, 0, payload, 4, r.buffer.data(), &r.length, 100);
     }},
    {close_end_then_crc,  // the pass-through: DLM frames whose data are RF-SIM replies
     [](int32_t ch, uint8_t arg) {
       // The closer puts only the outer DLM frame right. The RF-SIM bytes carried inside it stay
       // as the input gave them, so their own checks are met only when the input already fits.
       uint8_t payload[4] = {0xA2, 0x31, 0x01, 0xF4};
       ReplyBuffer r(arg, 276);
       return dlmRFSIMHWWriteCommandIM(handle(ch), 1, 0, payload, 4, r.buffer.data(), &r.length, 0);
     }},
    {close_rfsim,
     [](int32_t ch, uint8_t) {
       uint8_t reply[121];
       int32_t length = 0;
       return dlmRFSIMConnect(ch, 1, 0, reply, &length, 500, 100);
     }},
    {close_rfsim,
     [](int32_t ch, uint8_t) {
       static const uint8_t key[16] = {};
       uint8_t reply[121];
       int32_t length = 0;
       return dlmRFSIMReadCardSecurity(ch, 1, key, reply, &length, 100);
     }},
    {close_rfsim,
     [](int32_t ch, uint8_t) {
       uint8_t reply[121];
       int32_t length = 0;
       return dlmRFSIMWriteKeyDefault(ch, 1, reply, &length, 100);
     }},
    {close_rfsim,
     [](int32_t ch, uint8_t) {
       static const uint8_t key[16] = {};
       uint8_t reply[121];
       int32_t length = 0;
       return dlmRFSIMWriteCardNumberNM(ch, 1, key, "A1B2", 4, 1, reply, &length, 100);
     }},
    {close_rfsim,
     [](int32_t ch, uint8_t arg) {
       DlmPollRecord record;
       int32_t count = 0;
       return dlmRFSIMPolling(ch, 1, 0, &record, &count, 7 + arg % 7, 100);  // 7..12, and 13
     }},
    {close_rfsim,
     [](int32_t ch, uint8_t arg) {
       static DlmPollRecord records[40];
       int32_t count = 0;
       // Gives -1 to 12: arg 0 becomes -1, 13 becomes 12 and 14 starts again at -1, so a value
       // below the first mode is tried too.
       return dlmPolling(ch, 1, 0, records, &count, arg % 14 - 1, 100);  // DLM and RF-SIM modes
     }},

    // ---- V2T ----
    {close_v2t,
     [](int32_t ch, uint8_t arg) {
       // The session is state of the library, not of the channel, and an earlier run may have left
       // another one. Starting it in each target that reads under the key makes a run depend on
       // its own input alone, so that a finding can be replayed.
       start_v2t_session();
       const uint8_t data[3] = {0x02, 0x00, 0x01};
       ReplyBuffer r(arg, 276);
       return dlmV2THWWriteCommand(ch, 1, 0x10, data, 3, r.buffer.data(), &r.length, 100);
     }},
    {close_v2t, [](int32_t ch, uint8_t) { return dlmV2TFingerVeinStartEncrypt(ch, 0, 0, 100); }},
    {close_v2t,
     [](int32_t ch, uint8_t arg) {
       start_v2t_session();
       // An even arg passes 99 and an odd one 1, and `arg` itself follows unreduced: 4 gives 99
       // and 4, while 7 gives 1 and 7.
       return dlmV2TFingerVeinBeep(ch, arg % 2 == 0 ? 99 : 1, arg, 100);
     }},
    {close_v2t,
     [](int32_t ch, uint8_t arg) {
       start_v2t_session();
       return dlmV2TFingerVeinLed(ch, 1, 1, arg % 3, 5, 100);
     }},
    {close_v2t,
     [](int32_t ch, uint8_t) {
       start_v2t_session();
       Buffer text(255);
       return dlmV2TFingerVeinVersion(ch, 1, reinterpret_cast<char*>(text.data()), 100);
     }},
    {close_v2t,
     [](int32_t ch, uint8_t arg) {
       start_v2t_session();
       return dlmV2TFingerVeinChangeBank(ch, 1, arg, 100);
     }},
    {close_v2t_template,
     [](int32_t ch, uint8_t) {
       start_v2t_session();
       // Smaller than the 544-byte reply that close_v2t_template builds, so copying the whole
       // reply out, header included, would run past the end and be caught.
       Buffer templ(536);
       return dlmV2TFingerVeinGetTemplate(ch, 1, templ.data(), 100);
     }},

    // ---- ZWL and BLX ----
    // Pushed frames: the selector from the caller's choice (3, 2 and others).
    {announce_length,
     [](int32_t ch, uint8_t arg) {
       // Three separate heap blocks, so that a string too long for its field is caught at once
       // instead of spilling into the next one.
       Buffer date(11), time(9), card(16);
       int32_t address = 0, type = 0, extra = 0;
       uint32_t value = 0, error = 0;
       return ksReceiveLog(ch, arg % 5, &address, reinterpret_cast<char*>(date.data()),
                           reinterpret_cast<char*>(time.data()), &type, reinterpret_cast<char*>(card.data()), &extra,
                           &value, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t arg) {
       static QeltaZwlEventRecord records[255];
       int32_t count = 0;
       uint32_t error = 0;
       return ksReceiveRecord(ch, arg % 5, records, &count, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint32_t status = 0, error = 0;
       return ksReceiveDoorStatus(ch, &status, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       Buffer out(65588);
       int32_t length = 0;
       uint32_t error = 0;
       return ksReceiveAllUserRecord(ch, out.data(), &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 65600, 4);
       uint32_t error = 0;
       return ksZWLRead(ch, r.buffer.data(), &r.length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t arg) {
       ReplyBuffer r(arg, 65600);  // often shorter than the frame: the rest is read and dropped
       uint32_t error = 0;
       return ksZWLSet(ch, 0x0106, nullptr, 0, r.buffer.data(), &r.length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t arg) {
       int32_t count = arg % 241;  // table 6 holds 240 bytes
       // Sized before the call, because the export gets `count` by address and may change it. Arg
       // 240 asks for the whole table and 241 gives 0.
       Buffer out(static_cast<size_t>(count));
       uint32_t error = 0;
       return ksZWLReadTable(ch, 6, out.data(), &count, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       static uint8_t out[3841];
       // Must equal the size of the array above, since it is all the export is told about the room
       // there.
       int32_t count = 3841;
       uint32_t error = 0;
       return ksZWLReadTable(ch, 1, out, &count, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[115];
       int32_t length = 0;
       uint32_t error = 0;
       return ksQueryUserRecord(ch, 1, 8, "12345678", out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksGetZWLInfo(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksReadParamenter(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksGetDeivePollingID(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       int32_t value = 0;
       uint32_t error = 0;
       return ksGetZWLPollingTimeout(ch, &value, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksSearchZWLDevice(ch, 1, 2, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksGetZWLDeviceType(ch, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       char date[14], time[9];
       uint32_t error = 0;
       return ksReadZWLDateTime(ch, date, time, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksReadDevice(ch, 1, 2, 3, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint8_t out[267];
       int32_t length = 0;
       uint32_t error = 0;
       return ksBLXAlarmGetStatus(ch, 1, out, &length, &error, 100);
     }},
    {announce_length,
     [](int32_t ch, uint8_t) {
       uint32_t error = 0;
       return ksLoginZWL(ch, 0, "secret", &error, 100);
     }},
};

// The first input byte chooses the target.
static_assert(sizeof kTargets / sizeof kTargets[0] <= 256);

}  // namespace

// run_reply takes the first input byte modulo this count: with 100 entries, byte 130 would pick
// entry 30. Adding, removing or moving an entry therefore changes which target a stored input
// reaches.
size_t target_count() { return sizeof kTargets / sizeof kTargets[0]; }

// The order of steps counts: the reply is closed before it is cut, the channel gets its framing
// and its whole script before the call, and it lives until the export has returned.
int32_t run_reply(const uint8_t* input, size_t size) {
  // An input without the four leading bytes touches no channel. One of exactly four goes on with
  // an empty reply.
  if (size < kReplyOffset) return QELTA_ERR_NO_DATA;
  const Target& target = kTargets[input[0] % target_count()];
  const uint8_t flags = input[1], cut = input[2], arg = input[3];
  // A copy, because the closers overwrite and resize the reply, while libFuzzer requires its input
  // to stay unchanged.
  Bytes reply(input + kReplyOffset, input + size);
  if (flags & kClose) target.close(reply);
  test::ScriptedChannel channel((flags & kSerial) ? test::ScriptedChannel::Serial : test::ScriptedChannel::Socket);
  // A slot keeps its protocol value across close and reopen: start each run from the default
  // framing, whatever an earlier user of the slot chose.
  core::set_protocol(channel.id(), 0);
  // Queued ahead of the reply, so that the export's first read comes back empty and its handling
  // of a late answer is tried.
  if (flags & kEmptyFirst) channel.nothing();
  std::vector<size_t> cuts{cut};
  // A cut of 0 would never move the loop forward. With cut 10 and a 35-byte reply the positions
  // are 10, 20 and 30. The size used is that of the closed reply, which for V2T can be larger than
  // the input's.
  if ((flags & kEveryCut) && cut > 0)
    for (size_t at = 2u * cut; at < reply.size(); at += cut) cuts.push_back(at);
  // Each copy is cut at the same positions. An export that needs several exchanges gets the same
  // bytes for every one of them, so a later step sees a fitting answer only if this reply happens
  // to suit it.
  for (int copies = (flags & kRepeat) ? 4 : 1; copies > 0; --copies) channel.reply_in_pieces(reply, cuts);
  return target.call(static_cast<int32_t>(channel.id()), arg);
}

}  // namespace qelta::fuzz
