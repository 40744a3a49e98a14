// Demo: a KAC access controller session over TCP and over a serial line (protocol value 2):
// the agent code, the clock, a restart and event polling, through the KAC exports.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::kac::Event;
using qelta::sim::kac::KacController;
using qelta::tool::hex;
using qelta::tool::report;

// Used both to build the simulated controllers and to address them, so the two sides agree.
constexpr uint8_t kAddress = 1;
constexpr uint32_t kTimeoutMs = 300;

// A frame as hexadecimal pairs, its agent-code bytes masked: they carry a secret.
std::string masked(const uint8_t* frame, size_t size) {
  std::string text = hex(frame, size);
  // Relies on hex giving three characters per byte, two digits and a space: byte 3 starts at 3 * 3
  // = 9, and three bytes take 8 characters without the last space. The size test keeps the reads
  // and the replacement in range; three zero bytes are left as they are.
  if (size > 6 && (frame[3] | frame[4] | frame[5]) != 0) text.replace(9, 8, "** ** **");
  return text;
}

// The request as the controller received it.
void show_last_request(const KacController& device) {
  const auto raw = device.raw_requests();
  // back() needs a non-empty list, so nothing is printed if the controller has not received a
  // request yet.
  if (!raw.empty()) std::printf("  host -> device  %s\n", masked(raw.back().data(), raw.back().size()).c_str());
}

// Stops at the first zero byte or after n characters, so a field that fills its width without a
// terminator is not read past its end.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

std::string card_text(const KacPollRecord& r) {
  const std::string card = field(r.card, sizeof r.card);
  bool digits = !card.empty();
  // The cast matters: isdigit is undefined for negative values, which a plain char holding a byte
  // of 0x80 or more can have.
  for (char c : card) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  // Digits are printed as text and an empty card as "-". Anything else falls through to
  // hexadecimal, so "12A" would print as 31 32 41.
  if (digits || card.empty()) return card.empty() ? "-" : card;
  return hex(reinterpret_cast<const uint8_t*>(card.data()), card.size());
}

void queue_events(KacController& device) {
  // The three events carry ten, four and two data bytes, so card_text gets different card data to
  // show.
  device.push_event({0xA2, 0x01, 0x356287B9, {0, 0, 0, 0, 0, 0xBC, 0x61, 0x4E, 0, 0}});
  device.push_event({0x40, 0x02, 0x356287BA, {0x04, 0x5E, 0x9A, 0x11}});
  device.push_event({0x08, 0x20, 0x356287BB, {0x11, 0x22}});
}

bool session(KacController& device, int32_t channel) {
  bool good = true;
  uint8_t code[3] = {};
  int32_t count = 0;
  good &= report("kacGetAgentCode", kacGetAgentCode(kAddress, code, &count, channel, kTimeoutMs));
  show_last_request(device);
  std::printf("  the controller's agent code: %d bytes\n", count);
  // Hands the library the code just read, with the length the controller reported, before the next
  // calls are made. It is replaced again at the end of the session.
  good &= report("kacSetAgentCode", kacSetAgentCode(0, code, count, 0, 0));
  uint8_t again[3] = {};
  good &= report("kacGetAgentCode", kacGetAgentCode(kAddress, again, &count, channel, kTimeoutMs));
  show_last_request(device);
  // Both arrays start as zeros, so comparing all three bytes is defined even if a call failed. The
  // outcome is only printed and does not change the exit code.
  std::printf("  read back: %s the code set\n", std::memcmp(code, again, 3) == 0 ? "matches" : "DIFFERS FROM");

  uint8_t reply[280];
  int32_t length = 0;
  good &= report("kacHWReadCommand(0x01 clock)",
                 kacHWReadCommand(kAddress, 0x01, nullptr, 0, reply, &length, channel, kTimeoutMs));
  show_last_request(device);
  std::printf("  device -> host  %s\n", masked(reply, static_cast<size_t>(length)).c_str());

  good &= report("kacRestart", kacRestart(kAddress, channel, kTimeoutMs));
  show_last_request(device);
  // The count comes from the simulated controller, which shows that the restart arrived there and
  // was not merely accepted by the library.
  std::printf("  controller restarts: %d\n", device.restarts());

  KacPollRecord records[255];
  int32_t record_count = 0;
  good &= report("kacPolling(format 1)", kacPolling(kAddress, 0x00, records, &record_count, channel, kTimeoutMs, 1));
  show_last_request(device);
  for (int32_t i = 0; i < record_count; ++i) {
    const KacPollRecord& r = records[i];
    // Each text field is cut at the width given here (2, 2, 19, 10 and 10 characters), so none of
    // them needs a terminator.
    std::printf("  event %d: [%s|%s] %s card %s controller %s door %s\n", i, field(r.head, 2).c_str(),
                field(r.event, 2).c_str(), field(r.date_time, 19).c_str(), card_text(r).c_str(),
                field(r.address, 10).c_str(), field(r.door, 10).c_str());
  }
  // Here an error code is the wanted outcome, so the call bypasses report, which counts only 0 as
  // success. It depends on the first poll having taken all the queued events.
  const int32_t empty = kacPolling(kAddress, 0x00, records, &record_count, channel, kTimeoutMs, 1);
  std::printf("kacPolling again -> %d (queue drained)\n", empty);
  good &= empty == QELTA_ERR_NO_RECORDS;
  // Null with length 0 replaces the code set above, before demo goes on to a controller that holds
  // a different one.
  kacSetAgentCode(0, nullptr, 0, 0, 0);
  return good;
}

int demo() {
  bool good = true;
  {
    // Device first, then server: destruction runs in reverse, so the controller outlives the
    // session that uses it.
    KacController device{kAddress, {0x5A, 0xC3, 0x0F}};
    queue_events(device);
    qelta::sim::TcpServer server(device.session());
    std::printf(" KAC controller %u on 127.0.0.1:%u\n", kAddress, server.port());
    int32_t channel = 0;
    good &= report("kacOpenChannel(\"127.0.0.1\")", kacOpenChannel("127.0.0.1", server.port(), &channel));
    good = good && session(device, channel);
    good &= report("kacCloseChannel", kacCloseChannel(channel));
  }
  {
    KacController device{kAddress, {0x11, 0x22, 0x33}};
    // The second controller needs its own events, because each session drains the queue it is
    // given.
    queue_events(device);
    qelta::sim::PtyLink link(device.session());
    std::printf(" KAC controller %u on %s, mapped to COM11, protocol value 2\n", kAddress, link.slave_path().c_str());
    good &= report("qeltaSetSerialPortPath(11)", qeltaSetSerialPortPath(11, link.slave_path().c_str()));
    int32_t channel = 0;
    good &= report("kacOpenChannel(\"COM11\", 9600)", kacOpenChannel("COM11", 9600, &channel));
    // The protocol is set per channel, so this has to follow the open and precede the first
    // exchange.
    good &= report("kacSetProtocol(2)", kacSetProtocol(2, channel));
    good = good && session(device, channel);
    // Puts the channel back to protocol 0 while it is still open; the result is not counted.
    kacSetProtocol(0, channel);
    good &= report("kacCloseChannel", kacCloseChannel(channel));
  }
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-kac", "KAC controller: agent code, clock, restart, event polling over TCP and serial",
    [](const std::vector<std::string>&) { return demo(); }, 20);

}  // namespace
