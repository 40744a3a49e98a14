// Demo: a session with a simulated QV elevator controller over a pseudo-terminal serial port:
// floor authorizations, the clock, and polling its events.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"

namespace {

using qelta::tool::hex;
using qelta::tool::report;

// The open call below spells the port out as "COM14", so a change here must be made there too.
constexpr int32_t kComPort = 14;
constexpr int32_t kAddress = 1;
constexpr uint32_t kTimeoutMs = 1000;

qeltaQVAuthorization authorization(int32_t leading, const char* card, int32_t floors_low, int32_t floors_high) {
  qeltaQVAuthorization a{};
  a.leading = leading;
  // Copies at most the field's size and no terminator. A shorter card leaves zeros behind it, from
  // the initialization above.
  std::memcpy(a.card, card, strnlen(card, sizeof a.card));
  a.option1 = floors_low;
  a.option2 = floors_high;
  return a;
}

void print_request(const qelta::sim::qv::QvController& device) {
  // Call this only after the device has taken a request: back() on an empty list is undefined.
  const auto r = device.requests().back();
  std::printf("  host -> device  command %02X, data %s\n", r.command, hex(r.data.data(), r.data.size()).c_str());
}

int demo() {
  qelta::sim::qv::QvController device(kAddress);
  // Both events are recorded before the link exists, so they are already waiting when the host
  // polls.
  device.record_card_event(0x01, 0x356287BB, 0x05, "10002345");
  device.record_value_event(0x02, 0x356287BB, 0x000A01);
  qelta::sim::PtyLink link(device.session());
  std::printf(" QV controller on %s, mapped to COM%d\n", link.slave_path().c_str(), kComPort);
  bool good = report("qeltaSetSerialPortPath(14)", qeltaSetSerialPortPath(kComPort, link.slave_path().c_str()));
  int32_t channel = 0;
  // The only early return. Later failures just clear good, so that the close at the end is still
  // reached.
  if (!report("ksQVOpenChannel(\"COM14\", 9600)", ksQVOpenChannel(&channel, "COM14", 9600))) return 1;
  int32_t error = 0;

  // The count of 2 passed below must match this array.
  const qeltaQVAuthorization two[2] = {authorization(1, "10002345", 0x0F, 0x00),
                                       authorization(1, "10002346", 0xF0, 0x01)};
  good &= report("ksQVAddAuthorization(2 cards)", ksQVAddAuthorization(channel, kAddress, 2, two, &error, kTimeoutMs));
  print_request(device);

  // The key is the record's 12-byte card field, as three little-endian numbers.
  uint32_t key[3] = {};
  // Eight characters fill the first two numbers and leave the third at 0. On a little-endian
  // machine "1000" becomes 0x30303031 and "2345" becomes 0x35343332.
  std::memcpy(key, "10002345", 8);
  uint8_t record[128];
  int32_t length = 0;
  // The record buffer is not initialized, so it is printed only when the query succeeded.
  if (report("ksQVQueryAuthorization(10002345)",
             ksQVQueryAuthorization(channel, kAddress, key, record, &length, &error, kTimeoutMs)))
    std::printf("  device -> host  %s\n", hex(record, static_cast<size_t>(length)).c_str());
  else
    good = false;

  good &= report("ksQVSetTime(\"201305175\", \"083059\")",
                 ksQVSetTime(channel, kAddress, "201305175", "083059", &error, kTimeoutMs));
  print_request(device);
  // These are uninitialized as well, which is why the clock is printed only in the success branch.
  char date[14], time[9];
  if (report("ksQVGetTime", ksQVGetTime(channel, kAddress, date, time, &error, kTimeoutMs)))
    std::printf("  clock \"%s\" \"%s\"\n", date, time);
  else
    good = false;

  // Room for 255 records of 72 bytes, 18360 in all; being static, it takes no stack space and
  // starts out zeroed.
  static char records[72 * 255];
  int32_t count = 0;
  if (report("ksQVPolling", ksQVPolling(channel, kAddress, 0x01, records, &count, &error, kTimeoutMs))) {
    for (int32_t i = 0; i < count; ++i) {
      // Record i starts at 72 * i, with strings at offsets 0, 12, 32, 52 and 62 inside it. For
      // record 1 that puts the start at byte 72 and the card at 72 + 32 = 104.
      const char* r = records + i * 72;
      std::printf("  event record %s kind %s at %s  value \"%s\" card \"%s\"\n", r + 52, r + 62, r + 12, r, r + 32);
    }
  } else {
    good = false;
  }
  // Runs after failed steps too, and its own failure also turns the exit code to 1.
  good &= report("ksQVCloseChannel", ksQVCloseChannel(channel));
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-qv", "a QV elevator controller: authorizations, clock and events over a serial port",
    [](const std::vector<std::string>&) { return demo(); }, 40);

}  // namespace
